#include "app/ReaderConfigFile.h"

#include "crypto/Base64Store.h"
#include "crypto/PBE.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"

#include <algorithm>
#include <climits>
#include <cwctype>

namespace {

bool storable(const UniString& value, std::string& narrow)
{
    const std::wstring& wide = value.wstr();
    if (wide.size() > ReaderConfigFile::MAX_VALUE_LENGTH || wide.find_first_of(L"\"\r\n") != std::wstring::npos)
        return false;
    narrow = value.getAnsiString();
    return narrow.size() <= ReaderConfigFile::MAX_VALUE_LENGTH &&
           narrow.find_first_of("\"\r\n") == std::string::npos;
}

void wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
}

// The two token readers over the file's text.
class Tokenizer {
public:
    Tokenizer(const char* text, size_t length) : text(text), length(length) {}

    // Skips up to and including the next double quote, then collects up to the closing one.
    // False at the end of the text before the closing quote, and for a value longer than
    // MAX_VALUE_LENGTH; both end the reading.
    bool quoted(std::string& out)
    {
        out.clear();
        if (ended)
            return false;
        while (pos < length && text[pos] != '"')
            ++pos;
        if (pos >= length)
            return stop();
        const size_t start = ++pos;
        while (pos < length && text[pos] != '"') {
            if (pos - start >= ReaderConfigFile::MAX_VALUE_LENGTH)
                return stop();
            ++pos;
        }
        if (pos >= length)
            return stop();
        out.assign(text + start, pos - start);
        ++pos;
        return true;
    }

    // Skips every character up to the first decimal digit, collects the digits and consumes
    // the character after them. False at the end of the text before a digit or directly
    // after the digits. Values beyond the int range stay at its maximum.
    bool number(int& out)
    {
        if (ended)
            return false;
        while (pos < length && !isDigit(text[pos]))
            ++pos;
        if (pos >= length)
            return stop();
        long long value = 0;
        while (pos < length && isDigit(text[pos])) {
            value = std::min<long long>(value * 10 + (text[pos] - '0'), INT_MAX);
            ++pos;
        }
        if (pos >= length)
            return stop();
        ++pos;
        out = static_cast<int>(value);
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool stop()
    {
        ended = true;
        pos = length;
        return false;
    }

    const char* text;
    size_t length;
    size_t pos = 0;
    bool ended = false;
};

std::wstring lowerCase(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

}  // namespace

std::string ReaderConfigFile::protectText(const std::string& user, const std::string& plain)
{
    ByteVec cipher = pbeEncryptText(user, plain);
    ByteBuffer text;
    base64EncodeBuffer(cipher, text);
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(text.size()));
}

std::string ReaderConfigFile::unprotectText(const std::string& user, const std::string& base64)
{
    ByteBuffer text(reinterpret_cast<const BYTE*>(base64.data()), static_cast<int>(base64.size()));
    SecretByteVec cipher;
    base64DecodeBuffer(text, cipher, false);
    return pbeDecryptText(user, cipher);
}

bool ReaderConfigFile::format(const ObjList<HWSlotParam>& readers, const ProxyRecord& proxy, std::string& out)
{
    CTX_SCOPE("ReaderConfigFile::format");
    std::string text = "\"VERSION\" 1\r\n";
    for (const HWSlotParam* reader : readers) {
        if (reader->kind == HWSlotParam::PC_SC) {
            text += "\"PCSC\" " + std::to_string(reader->active ? 1 : 0) + "\r\n";
        } else if (reader->kind == HWSlotParam::CT_API) {
            std::string path;
            if (!storable(reader->path, path)) {
                ctxError(ctx, "a library path cannot be stored");
                return false;
            }
            text += "\"CT_API\" \"" + path + "\" " + std::to_string(static_cast<int>(reader->port)) + " " +
                    std::to_string(reader->active ? 1 : 0) + "\r\n";
        }
    }
    std::string server, user;
    if (!storable(proxy.server, server) || !storable(proxy.user, user)) {
        ctxError(ctx, "the proxy server or user cannot be stored");
        return false;
    }
    text += "\"PROXY\" " + std::to_string(proxy.port) + " " + std::to_string(proxy.proxyType) + " " +
            std::to_string(proxy.authentication ? 1 : 0) + " ";
    text += "\"" + server + "\" ";
    text += "\"" + user + "\" ";
    text += "\"" + protectText(user, std::string()) + "\" ";
    text += std::to_string(proxy.useProxy) + "\r\n";
    out = std::move(text);
    return true;
}

ReaderConfigFile::PasswordField ReaderConfigFile::parse(const char* text, size_t length,
                                                        ObjList<HWSlotParam>& readers, ProxyRecord& proxy)
{
    CTX_SCOPE("ReaderConfigFile::parse");
    Tokenizer tokens(text, length);
    PasswordField passwordField = PASSWORD_NOT_READ;
    int version = 0;
    std::string keyword;
    while (tokens.quoted(keyword)) {
        HWSlotParam entry;
        bool formed = false;
        if (keyword == "VERSION") {
            if (tokens.number(version) && version < 1)
                break;
        } else if (keyword == "PCSC") {
            int active = 0;
            if (tokens.number(active)) {
                if (version < 1)
                    break;
                entry = HWSlotParam(HWSlotParam::PC_SC, UniString(), 0);
                entry.active = active != 0;
                formed = true;
            }
        } else if (keyword == "CT_API") {
            std::string path;
            int port = 0;
            int active = 0;
            if (tokens.quoted(path) && tokens.number(port) && tokens.number(active)) {
                if (version < 1)
                    break;
                entry = HWSlotParam(HWSlotParam::CT_API, UniString(path), static_cast<WORD>(port));
                entry.active = active != 0;
                formed = true;
            }
        } else if (keyword == "PROXY") {
            if (version < 1)
                break;
            int number = 0;
            std::string value;
            if (!tokens.number(number))
                continue;
            proxy.port = number;
            if (!tokens.number(number))
                continue;
            proxy.proxyType = number;
            if (!tokens.number(number))
                continue;
            proxy.authentication = number != 0;
            if (!tokens.quoted(value))
                continue;
            proxy.server = UniString(value);
            if (!tokens.quoted(value))
                continue;
            proxy.user = UniString(value);
            if (!tokens.quoted(value))
                continue;
            std::string password = unprotectText(proxy.user.getAnsiString(), value);
            proxy.password = password;
            passwordField = password.empty() ? PASSWORD_EMPTY : PASSWORD_IN_FIELD;
            wipe(password);
            proxy.useProxy = tokens.number(number) ? number : 0;
        }
        int found = -1;
        if (formed && !findReaderParam(found, entry.kind, entry.path, entry.port, readers))
            readers.addCopy(entry);
    }
    return passwordField;
}

bool findReaderParam(int& index, int kind, const UniString& name, WORD port, const ObjList<HWSlotParam>& list)
{
    const std::wstring lowerName = lowerCase(name.wstr());
    for (int i = 0; i < list.count(); ++i) {
        const HWSlotParam& entry = *list.at(i);
        if (entry.kind != kind)
            continue;
        bool match = false;
        if (kind == HWSlotParam::PC_SC)
            match = true;
        else if (kind == HWSlotParam::CT_API || kind == HWSlotParam::PKCS11)
            match = entry.port == port && lowerName.find(lowerCase(entry.path.wstr())) != std::wstring::npos;
        else if (kind == HWSlotParam::USER_DEFINED)
            match = entry.port == port && entry.path.wstr() == name.wstr();
        if (match) {
            index = i;
            return true;
        }
    }
    return false;
}

void keepPcscEntryLast(ObjList<HWSlotParam>& list)
{
    const int last = list.count() - 1;
    for (int i = 0; i < last; ++i)
        if (list.at(i)->kind == HWSlotParam::PC_SC) {
            list.swapItems(i, last);
            return;
        }
}
