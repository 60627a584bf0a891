// The search for PINs and PUKs in what a program wrote: every file below some folders is
// snapshotted (size, time, content hash); the files created or changed between two snapshots
// are searched for every form a secret of digits may take when written out:
//   - the ASCII digits, and the same as UTF-16LE;
//   - the hex text of those bytes, with and without blanks, in either case;
//   - packed BCD (F-padded), alone and in a format-2 PIN block (0x2N, BCD, F-padded to 8 bytes),
//     as bytes and as hex text.
// The short forms of digits and blanks (the digits themselves, three BCD bytes as hex with
// blanks) count only where they stand alone, not inside a longer number, address or dump,
// where a trace of some megabytes holds one now and then by chance; inside a dump the longer
// forms find the secret.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct FileState {
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::uint64_t hash = 0;     // of the content
    bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

// Every regular file below the roots (roots that do not exist are left out).
Snapshot snapshot(const std::vector<std::string>& roots);
// The files of `after` that are new or differ from `before`.
std::vector<std::string> changedFiles(const Snapshot& before, const Snapshot& after);

struct SecretForm {
    std::string name;   // "ASCII", "UTF-16LE", "hex of UTF-16LE, blanks, lower case", "format-2 PIN block" …
    std::string bytes;  // what to look for
};
// Every form of a secret of decimal digits.
std::vector<SecretForm> secretForms(const std::string& digits);

struct Finding {
    std::string file;
    std::string secret;  // the label the caller gave ("PIN", "PUK" …)
    std::string form;
    std::size_t offset = 0;
};
// Searches the files for the labelled secrets (label → digits) in all their forms.
std::vector<Finding> scanFiles(const std::vector<std::string>& files,
                               const std::vector<std::pair<std::string, std::string>>& secrets);
std::string describe(const std::vector<Finding>& findings);

} // namespace e2e
