// MemoryFileReader: a card's files in memory, behind the FileReaderIfc of the PKCS#15 reader.
//
//     MemoryFileReader card;
//     card.addFile("3F00 2F00", efDir);                 // paths from the MF; 3F00 optional
//     card.addApplication(pkcs15Aid(), "5015");         // SELECT by DF name reaches 3F00/5015
//     ... read through a Pkcs15 reader ...
//     EXPECT_EQ(card.logTexts(), (std::vector<std::string>{"readFromRoot 3F00 2F00"}));
//
// It keeps the card's current DF as a card does: SELECT by AID makes the application's DF
// current, and every read leaves the DF of the file it walked to current, so a read in the
// selected DF after another read lands where the card would be. Every call is logged.
#pragma once

#include "cards/pkcs15/FileReaderIfc.h"
#include "foundation/core/ByteBuffer.h"

#include <map>
#include <string>
#include <vector>

class MemoryFileReader : public FileReaderIfc {
public:
    enum class Op { ReadFromRoot, ReadFromRootCopy, ReadInSelectedDf, SelectByAid };

    struct Call {
        Op op;
        ByteBuffer argument;  // the path or the AID as given
        bool result;
        // "readFromRoot 5015 5031", "readInSelectedDf 5031", "selectDirectoryByApplId A000..."
        std::string text() const;
    };

    // A file at its path from the MF (a leading 3F 00 is optional); replaces an earlier one.
    void addFile(const ByteBuffer& path, const ByteBuffer& content);
    void addFile(const std::string& hexPath, const ByteBuffer& content);
    void removeFile(const std::string& hexPath);
    // A DF that SELECT by DF name with the AID makes current; dfPath from the MF.
    void addApplication(const ByteBuffer& aid, const ByteBuffer& dfPath);
    void addApplication(const ByteBuffer& aid, const std::string& hexDfPath);

    bool readFromRoot(const ByteBuffer& path, ByteBuffer& out) override;
    bool readFromRoot(const BYTE* path, int pathLength, ByteVec& out) override;
    bool readInSelectedDf(const ByteBuffer& path, ByteBuffer& out) override;
    bool selectDirectoryByApplId(const ByteBuffer& aid) override;

    const std::vector<Call>& calls() const { return log; }
    std::vector<std::string> logTexts() const;
    void clearLog() { log.clear(); }
    // The AID of the last successful selection, empty once a read walked elsewhere.
    const ByteBuffer& selectedAid() const { return currentAid; }
    // The current DF, from the MF without 3F 00 (empty: the MF).
    const ByteBuffer& currentDf() const { return currentDfPath; }

    // Path texts as the log writes them: two bytes per group, "3F00 5015".
    static std::string pathText(const ByteBuffer& path);

private:
    bool readAt(const ByteBuffer& fullPath, ByteBuffer& out);

    std::map<std::string, ByteBuffer> files;         // key: path text from the MF, no 3F00
    std::map<std::string, ByteBuffer> applications;  // key: AID hex
    ByteBuffer currentDfPath;
    ByteBuffer currentAid;
    std::vector<Call> log;
};
