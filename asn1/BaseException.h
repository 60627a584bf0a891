// The program's exceptions with a message text.
//
// BaseException carries a narrow message that what() returns. IndexException is thrown for an
// index outside a list (the child index of an ASN.1 node); its message is
// "IndexExcepiton [index,count]". Both are caught at the entry points of the code that throws
// them, which turn them into a false result with the message in the thread's error chain.
#pragma once

#include <exception>
#include <string>

class BaseException : public std::exception {
public:
    // Traces "m=%s" with the message in the scope "BaseException::BaseException".
    explicit BaseException(const std::string& message);
    explicit BaseException(const char* message);
    ~BaseException() override = default;

    const char* what() const noexcept override { return message.c_str(); }
    const std::string& getMessage() const { return message; }

protected:
    std::string message;
};

class IndexException : public BaseException {
public:
    IndexException(int index, int count);

    int getIndex() const { return index; }
    int getCount() const { return count; }

private:
    int index;
    int count;
};
