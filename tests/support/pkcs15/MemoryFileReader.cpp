/*
 * Answers file reads from a map keyed by path text and tracks a current DF between calls. Reads
 * from the root and reads in the selected DF both end in readAt, which moves the current DF before
 * it looks the file up; a selection by AID sets the DF from the registered applications. Reads and
 * selections are logged with their argument as given and their outcome, failures included.
 */
#include "support/pkcs15/MemoryFileReader.h"

#include "support/Bytes.h"

namespace {

// The path from the MF without a leading 3F 00.
ByteBuffer fromMf(const ByteBuffer& path)
{
    // Both spellings must lead to one map key: 3F00 5015 5031 and 5015 5031 become 5015 5031. The
    // path 3F00 alone becomes empty.
    if (path.size() >= 2 && path[0] == 0x3F && path[1] == 0x00)
        return path.tail(2);
    return path;
}

bool validPath(const ByteBuffer& path)
{
    // File identifiers take two octets each. An empty or odd path fails here, before readAt could
    // move the current DF.
    return path.size() > 0 && path.size() % 2 == 0;
}

std::string upperHex(const ByteBuffer& bytes)
{
    std::string text = toHex(bytes);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string MemoryFileReader::pathText(const ByteBuffer& path)
{
    const std::string hex = upperHex(path);
    std::string text;
    // Four hex digits are one file identifier. The map keys depend on this grouping as well as the
    // log texts.
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (!text.empty())
            text += ' ';
        text += hex.substr(i, 4);
    }
    return text;
}

std::string MemoryFileReader::Call::text() const
{
    switch (op) {
    case Op::ReadFromRoot:
        return "readFromRoot " + pathText(argument);
    case Op::ReadFromRootCopy:
        return "readFromRoot(copy) " + pathText(argument);
    case Op::ReadInSelectedDf:
        return "readInSelectedDf " + pathText(argument);
    case Op::SelectByAid:
        return "selectDirectoryByApplId " + upperHex(argument);
    }
    return {};
}

std::vector<std::string> MemoryFileReader::logTexts() const
{
    std::vector<std::string> texts;
    for (const Call& call : log)
        texts.push_back(call.text());
    return texts;
}

void MemoryFileReader::addFile(const ByteBuffer& path, const ByteBuffer& content)
{
    files[pathText(fromMf(path))] = content;
}

void MemoryFileReader::addFile(const std::string& hexPath, const ByteBuffer& content)
{
    addFile(fromHex(hexPath), content);
}

void MemoryFileReader::removeFile(const std::string& hexPath)
{
    files.erase(pathText(fromMf(fromHex(hexPath))));
}

void MemoryFileReader::addApplication(const ByteBuffer& aid, const ByteBuffer& dfPath)
{
    applications[upperHex(aid)] = fromMf(dfPath);
}

void MemoryFileReader::addApplication(const ByteBuffer& aid, const std::string& hexDfPath)
{
    addApplication(aid, fromHex(hexDfPath));
}

// Expects a path without 3F00. A root read of 3F00 alone arrives empty and fails with the current
// DF unchanged.
bool MemoryFileReader::readAt(const ByteBuffer& fullPath, ByteBuffer& out)
{
    // Walking to the file leaves its DF current, whether the file is there or not.
    if (fullPath.size() < 2)
        return false;
    // The last two octets name the file and the rest its DF: 5015 5031 gives 5015, and 2F00 gives
    // the empty path of the MF.
    const ByteBuffer df(fullPath.data(), fullPath.size() - 2);
    // The AID survives reads within its own DF: after selecting 5015, reading 5015 5031 keeps it
    // and reading 2F00 clears it.
    if (!(df == currentDfPath))
        currentAid.clear();
    currentDfPath = df;
    const auto found = files.find(pathText(fullPath));
    if (found == files.end())
        return false;
    out = found->second;
    return true;
}

bool MemoryFileReader::readFromRoot(const ByteBuffer& path, ByteBuffer& out)
{
    const bool ok = validPath(path) && readAt(fromMf(path), out);
    log.push_back({Op::ReadFromRoot, path, ok});
    return ok;
}

bool MemoryFileReader::readFromRoot(const BYTE* path, int pathLength, ByteVec& out)
{
    // A null path becomes an empty buffer, which validPath refuses; the call is still logged.
    const ByteBuffer pathBytes(path, path != nullptr ? pathLength : 0);
    ByteBuffer content;
    const bool ok = validPath(pathBytes) && readAt(fromMf(pathBytes), content);
    if (ok)
        out.assign(content);
    log.push_back({Op::ReadFromRootCopy, pathBytes, ok});
    return ok;
}

bool MemoryFileReader::readInSelectedDf(const ByteBuffer& path, ByteBuffer& out)
{
    bool ok = false;
    if (validPath(path)) {
        // Works on a copy, because readAt compares the new DF with the old one. The path is
        // appended as it stands, so with 5015 current, 5031 resolves to 5015 5031.
        ByteBuffer fullPath(currentDfPath);
        fullPath.insert(fullPath.size(), path);
        ok = readAt(fullPath, out);
    }
    log.push_back({Op::ReadInSelectedDf, path, ok});
    return ok;
}

bool MemoryFileReader::selectDirectoryByApplId(const ByteBuffer& aid)
{
    const auto found = applications.find(upperHex(aid));
    const bool ok = found != applications.end();
    // A failed selection leaves the previous DF and AID in place.
    if (ok) {
        currentDfPath = found->second;
        currentAid = aid;
    }
    log.push_back({Op::SelectByAid, aid, ok});
    return ok;
}
