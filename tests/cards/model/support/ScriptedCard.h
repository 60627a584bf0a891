// A card object for tests of the generic card operations: it answers the file operations from
// in-memory files and writes every call it receives to `calls`, so that a test asserts the
// generic operation's behaviour as the call sequence it produced.
//
//     ScriptedCard card;
//     card.addFile("3F00 5015 4431", fromHex("30 03 02 01 05"));
//     ByteBuffer out;
//     card.readFileByPath(fromHex("3F00 5015 4431"), out);
//     // card.calls == {"selectDirectory 3F00", "selectDirectory 5015", "readFileBinary 4431"}
//
// Paths are hex texts of 2-byte file ids from the MF (blanks ignored). The MF 3F00 and every
// directory on a file's path exist; more come from addDirectory. selectMaster and SELECT of
// 3F00 go to the MF from anywhere; any other directory is selected below the current one.
// getFileSize selects an EF of the current directory, which readFileBinary by offset then
// reads like an ISO card: up to min(file size, offset + count), short when the file is.
// sendBytesToCard answers from `responses` (90 00 once they are used up); checkResponse
// accepts 90 00; getSwText and getSignMod answer from their scripts, or as AllCards does.
#pragma once

#include "cards/model/AllCards.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ScriptedCard : public AllCards {
public:
    ScriptedCard();
    explicit ScriptedCard(const CardTypeEntry& type);

    // A file and the directories on its path.
    void addFile(const std::string& path, const ByteBuffer& content);
    // getFileSize of the file answers this size instead of the content's.
    void announceSize(const std::string& path, int size);
    void addDirectory(const std::string& path);
    // Selects the EF that readFileBinary by offset reads, as getFileSize does.
    void selectEf(const std::string& path);
    // The file ids listChildEfs / listChildDfs give while the directory is current (hex text).
    void listChildren(const std::string& directory, const std::string& efs, const std::string& dfs);

    std::vector<std::string> calls;
    std::deque<ByteBuffer> responses;
    // Status word (4 hex digits, upper case) -> text of getSwText.
    std::map<std::string, std::string> swTexts;
    std::optional<SignMod> signMod;

    using AllCards::readFileBinary;
    bool selectMaster() override;
    bool selectDirectory(const CardFileId& fileId) override;
    // The FCI is the file id.
    bool selectDirectoryWithInfo(const CardFileId& fileId, ByteBuffer& fci) override;
    bool getFileSize(const CardFileId& fileId, int& size) override;
    bool readFileBinary(int offset, int count, int fileSize, ByteBuffer& out) override;
    bool readFileBinary(const CardFileId& fileId, ByteBuffer& out) override;
    bool listChildEfs(ByteBuffer& fileIds) override;
    bool listChildDfs(ByteBuffer& fileIds) override;
    bool getSignMod(SignMod& mod) override;
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    bool checkResponse(CwlInvocation* scope, const ByteBuffer& response) override;
    bool getSwText(const ByteBuffer& response, UniString& text) override;

    // Upper-case hex digits without blanks.
    static std::string key(const std::string& path);
    static std::string hex(const BYTE* p, int n);

private:
    std::string below(const CardFileId& fileId) const;
    bool listed(const char* call, bool dfs, ByteBuffer& fileIds);

    std::map<std::string, ByteBuffer> files;
    std::map<std::string, int> announcedSizes;
    std::set<std::string> directories;
    std::map<std::string, std::pair<ByteBuffer, ByteBuffer>> children;
    std::string current = "3F00";
    std::string currentEf;
};
