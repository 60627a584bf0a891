// A test's own handle on a test library (a shared object that the code under test loads too,
// such as the fake PKCS#11 module or the CT-API test library): it opens the same file, so both
// share one instance of the library, and resolves the library's control exports by name.
//
//     class MyLibrary : public TestLibraryHandle {
//     public:
//         explicit MyLibrary(const std::string& path) : TestLibraryHandle(path)
//         {
//             resolve(reset, "my_reset");
//             if (finishOpening())           // lets go of the library when an export is missing
//                 reset();
//         }
//         decltype(&my_reset) reset = nullptr;
//     };
#pragma once

#include <string>

class TestLibraryHandle {
public:
    TestLibraryHandle(const TestLibraryHandle&) = delete;
    TestLibraryHandle& operator=(const TestLibraryHandle&) = delete;

    // Whether the library file at `path` is loaded in this process, by whatever name it was
    // loaded (the loader knows a file by its device and inode).
    static bool isLoaded(const std::string& path);

    bool isOpen() const { return handle != nullptr; }
    const std::string& path() const { return libraryPath; }
    // Why the library did not open or lacks a control export.
    const std::string& error() const { return failure; }

protected:
    // Opens the library (RTLD_NOW | RTLD_LOCAL).
    explicit TestLibraryHandle(const std::string& path);
    // Lets go of the library (it keeps its state while the code under test holds it).
    ~TestLibraryHandle();

    // The export's address into member; a missing one is recorded as the error.
    template <class Function>
    void resolve(Function& member, const char* name)
    {
        member = reinterpret_cast<Function>(symbol(name));
    }
    // After the resolves: closes the library when anything failed; whether it is open.
    bool finishOpening();

private:
    void* symbol(const char* name);

    std::string libraryPath;
    std::string failure;
    void* handle = nullptr;
};
