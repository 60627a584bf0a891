// Replaces a program the launcher starts (platform/Launcher.h) by the recording stand-in for
// the life of the object, and reads what the stand-in recorded. Link with
// palvorin_test_support_launch.
//
//     LaunchRecording opener("xdg-open");
//     ... code that launches xdg-open ...
//     std::vector<LaunchRecording::Run> runs = opener.waitForRuns(1);
//     runs[0].arguments[0];                    // the file
//     runs[0].files.at(1);                     // its bytes when the stand-in ran
#pragma once

#include "platform/Launcher.h"

#include "support/EnvOverride.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

class LaunchRecording {
public:
    struct Run {
        std::vector<std::string> arguments;
        std::map<int, std::string> files;  // argument index (1-based) → the file's bytes
    };

    // `program` is replaced by the stand-in; with `recorder` empty, by a program that does not
    // exist (the launch fails).
    explicit LaunchRecording(const std::string& program, const std::string& recorder = PALVORIN_LAUNCH_RECORDER)
        : replace(platform::launchOverrideVariable(program).c_str(),
                  recorder.empty() ? std::string("/nonexistent/palvorin-no-such-program") : recorder),
          directory("PALVORIN_RECORDER_DIR", dir.path())
    {
    }

    // The finished runs so far, oldest first.
    std::vector<Run> runs() const
    {
        std::vector<Run> out;
        for (const std::string& name : dir.names()) {
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".args") != 0)
                continue;
            const std::string stem = dir / name.substr(0, name.size() - 5);
            Run run;
            std::string all = read(stem + ".args");
            for (size_t start = 0; start < all.size();) {
                const size_t end = all.find('\0', start);
                run.arguments.push_back(all.substr(start, end - start));
                start = end == std::string::npos ? all.size() : end + 1;
            }
            for (size_t i = 1; i <= run.arguments.size(); ++i)
                if (std::ifstream probe(stem + "." + std::to_string(i)); probe)
                    run.files[static_cast<int>(i)] = read(stem + "." + std::to_string(i));
            out.push_back(run);
        }
        return out;
    }

    // Waits (at most 10 s) until at least `count` runs are recorded; the runs then.
    std::vector<Run> waitForRuns(size_t count) const
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (runs().size() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return runs();
    }

    const ScratchDir& folder() const { return dir; }

private:
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ScratchDir dir;
    EnvOverride replace;
    EnvOverride directory;
};
