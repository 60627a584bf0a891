/*
 * Plays a card whose file system is two lookups: a map from full path to content and a set of
 * directory paths, both keyed by the upper-case hex text that key() makes. A selection moves
 * `current`, and a file id is resolved by appending it to that path. getFileSize and selectEf set
 * `currentEf`, which the read by offset depends on, so one of them has to come first. The
 * overridden card operations log themselves before they can fail, so refused calls show up in
 * `calls` too; the setup methods are not logged.
 */
#include "support/ScriptedCard.h"

#include "support/Bytes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

ScriptedCard::ScriptedCard()
{
    directories.insert("3F00");
}

// Delegates first so that the MF is registered here as well.
ScriptedCard::ScriptedCard(const CardTypeEntry& type) : ScriptedCard()
{
    cardTypeEntry = type;
}

std::string ScriptedCard::key(const std::string& path)
{
    std::string out;
    // Everything but hex digits is dropped, so "3F00 5015" and "3f005015" give the same key. The
    // casts are needed because the character functions are undefined for negative char values.
    for (char c : path)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string ScriptedCard::hex(const BYTE* p, int n)
{
    std::string out = toHex(ByteBuffer(p, n));
    // Upper case is needed to match the keys made by key().
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void ScriptedCard::addFile(const std::string& path, const ByteBuffer& content)
{
    const std::string k = key(path);
    files[k] = content;
    // Each file id is 4 digits, so prefixes grow by 4. The bound leaves out the full path:
    // 3F0050154431 registers 3F00 and 3F005015, but not the file itself.
    for (size_t n = 4; n < k.size(); n += 4)
        directories.insert(k.substr(0, n));
}

void ScriptedCard::announceSize(const std::string& path, int size)
{
    announcedSizes[key(path)] = size;
}

void ScriptedCard::addDirectory(const std::string& path)
{
    const std::string k = key(path);
    // Here the bound includes the full path, since the last id is a directory too.
    for (size_t n = 4; n <= k.size(); n += 4)
        directories.insert(k.substr(0, n));
}

void ScriptedCard::selectEf(const std::string& path)
{
    // Neither checks that the file exists nor moves the current directory; a wrong path shows only
    // when the read by offset fails.
    currentEf = key(path);
}

void ScriptedCard::listChildren(const std::string& directory, const std::string& efs, const std::string& dfs)
{
    children[key(directory)] = {fromHex(efs), fromHex(dfs)};
}

std::string ScriptedCard::below(const CardFileId& fileId) const
{
    return current + hex(fileId, 2);
}

bool ScriptedCard::selectMaster()
{
    calls.push_back("selectMaster");
    current = "3F00";
    return true;
}

bool ScriptedCard::selectDirectory(const CardFileId& fileId)
{
    calls.push_back("selectDirectory " + hex(fileId, 2));
    if (fileId[0] == 0x3F && fileId[1] == 0x00) {
        current = "3F00";
        return true;
    }
    // An unknown directory leaves `current` where it was.
    const std::string path = below(fileId);
    if (directories.count(path) == 0)
        return false;
    current = path;
    return true;
}

bool ScriptedCard::selectDirectoryWithInfo(const CardFileId& fileId, ByteBuffer& fci)
{
    calls.push_back("selectDirectoryWithInfo " + hex(fileId, 2));
    const std::string path = below(fileId);
    if (directories.count(path) == 0)
        return false;
    current = path;
    fci = ByteBuffer(fileId, 2);
    return true;
}

bool ScriptedCard::getFileSize(const CardFileId& fileId, int& size)
{
    calls.push_back("getFileSize " + hex(fileId, 2));
    const std::string path = below(fileId);
    const auto file = files.find(path);
    if (file == files.end())
        return false;
    // Set only once the file is found, so a failed call keeps the EF selected before.
    currentEf = path;
    const auto announced = announcedSizes.find(path);
    // The announced size changes only this answer; the content keeps its real length.
    size = announced != announcedSizes.end() ? announced->second : file->second.size();
    return true;
}

bool ScriptedCard::readFileBinary(int offset, int count, int fileSize, ByteBuffer& out)
{
    calls.push_back("readFileBinary " + std::to_string(offset) + " " + std::to_string(count) + " " +
                    std::to_string(fileSize));
    out.clear();
    const auto file = files.find(currentEf);
    if (file == files.end() || offset < 0 || count < 0)
        return false;
    const ByteBuffer& content = file->second;
    // The read stops at the smallest limit: with 10 bytes of content, file size 12, offset 8 and
    // count 4, end is 10 and two bytes come back. The sum is 64-bit because offset + count could
    // overflow an int.
    const std::int64_t end = std::min<std::int64_t>({fileSize, std::int64_t(offset) + count, content.size()});
    // Starting at or past the end fails, but a count of 0 there succeeds with empty output.
    if (offset >= content.size() && count > 0)
        return false;
    for (std::int64_t i = offset; i < end; ++i)
        out.append(content[static_cast<int>(i)]);
    return true;
}

bool ScriptedCard::readFileBinary(const CardFileId& fileId, ByteBuffer& out)
{
    calls.push_back("readFileBinary " + hex(fileId, 2));
    out.clear();
    // Reads the whole content by id, without regard to an announced size and without changing
    // `currentEf`.
    const auto file = files.find(below(fileId));
    if (file == files.end())
        return false;
    out = file->second;
    return true;
}

bool ScriptedCard::listChildEfs(ByteBuffer& fileIds)
{
    return listed("listChildEfs", false, fileIds);
}

bool ScriptedCard::listChildDfs(ByteBuffer& fileIds)
{
    return listed("listChildDfs", true, fileIds);
}

bool ScriptedCard::listed(const char* call, bool dfs, ByteBuffer& fileIds)
{
    calls.push_back(call);
    const auto found = children.find(current);
    // A directory without a listing fails; one listed with no children succeeds.
    if (found == children.end())
        return false;
    fileIds = dfs ? found->second.second : found->second.first;
    return true;
}

bool ScriptedCard::getSignMod(SignMod& mod)
{
    if (!signMod)
        return AllCards::getSignMod(mod);
    mod = *signMod;
    return true;
}

bool ScriptedCard::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    calls.push_back("sendBytesToCard " + hex(command.data(), command.size()));
    // Scripted answers are used up in order, whatever the command is.
    if (responses.empty()) {
        response = fromHex("9000");
    } else {
        response = responses.front();
        responses.pop_front();
    }
    return true;
}

bool ScriptedCard::checkResponse(CwlInvocation*, const ByteBuffer& response)
{
    const int n = response.size();
    return n >= 2 && response[n - 2] == 0x90 && response[n - 1] == 0x00;
}

bool ScriptedCard::getSwText(const ByteBuffer& response, UniString& text)
{
    const int n = response.size();
    if (n < 2)
        return false;
    // Looks up the last two bytes, the status word, so response data in front of it does not
    // matter.
    const auto found = swTexts.find(hex(response.bufferPtr(n - 2), 2));
    if (found == swTexts.end())
        return false;
    text = found->second.c_str();
    return true;
}
