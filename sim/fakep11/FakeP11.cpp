// The fake PKCS#11 module: a scriptable Cryptoki library for what SoftHSM2 cannot show (chosen
// CK_INFO, hardware and removable slots, token flags, PIN states, scripted errors). See
// README.md and FakeP11Control.h.
//
// Its "RSA" is the identity: C_Sign with CKM_RSA_PKCS answers the PKCS#1 block (type 1) of the
// data, C_Decrypt takes the data back out of a type-2 block. That is no cryptography, but it
// shows a test exactly what reached the token.
//
// Which entry points a build of this file exports is decided by its linker version script
// (CMakeLists.txt), so one source gives the full module and the variants lacking entry points.
#include "FakeP11Control.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<CK_BYTE>;

// The three flags updatePinFlags computes from the retry counter. They are cleared together before
// being set again, so a flag left from an earlier count cannot survive a recount.
constexpr CK_FLAGS pinStateFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;

// A token's identity, PINs and login. The login belongs to the token and not to a session, so all
// sessions on one slot share it, and a C_Login or C_Logout through one changes what the others may
// see.
struct Token {
    std::string label = "Fake Token";
    CK_FLAGS flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
    CK_ULONG minPinLen = 4;
    CK_ULONG maxPinLen = 8;
    std::string userPin = "123456";
    std::string soPin = "12345678";
    // maxTries is what userTries returns to after a correct user PIN, C_InitPIN or a user PIN
    // change. Only the user PIN is counted; wrong SO PINs cost nothing.
    int maxTries = 3;
    int userTries = 3;
    // The empty state has to be -1 because CKU_SO is 0 in Cryptoki, so a zero would read as a
    // logged-in security officer.
    long loggedIn = -1;  // CKU_USER, CKU_SO or -1
};

// A reader with its token held by value. The token stays here when CKF_TOKEN_PRESENT is cleared,
// so setting the flag again brings back the same PINs, label and counters.
struct Slot {
    CK_SLOT_ID id = 0;
    std::string description;
    CK_FLAGS flags = 0;
    Token token;
};

// Objects refer to their slot by id and live in State, outside the Slot. They therefore outlast
// sessions, C_Finalize and the removal of the token, until they are destroyed, removed or reset.
struct Object {
    CK_SLOT_ID slot = 0;
    std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
    // Types whose value C_GetAttributeValue refuses to give out. It is a set of marks apart from
    // the values, so a type can be marked whether or not the object has it.
    std::set<CK_ATTRIBUTE_TYPE> sensitive;
    // Fixed answers by function name, read by startKeyOperation and operationKey. Unlike a Script
    // they have no counters and apply on each use of this key.
    std::map<std::string, CK_RV> keyResults;
};

// Keeps the key's handle and not a pointer, since the object may be erased between the Init call
// and the call that uses it; operationKey looks it up again.
struct Operation {
    bool active = false;
    CK_OBJECT_HANDLE key = 0;
};

// Signing, decrypting and searching are tracked separately, so one session may have all three open
// at once, but not two of the same kind.
struct Session {
    CK_SLOT_ID slot = 0;
    CK_FLAGS flags = 0;
    bool findActive = false;
    // The matches as they stood at C_FindObjectsInit. C_FindObjects walks this list by
    // foundPosition and does not search again, so objects added later do not appear in a running
    // search.
    std::vector<CK_OBJECT_HANDLE> found;
    std::size_t foundPosition = 0;
    Operation sign;
    Operation decrypt;
};

// A scripted answer: let `skip` calls through, then answer `times` calls with rv. With skip 1 and
// times 2, call 1 runs normally, calls 2 and 3 get rv, and call 4 runs normally again. A negative
// times never runs out.
struct Script {
    int skip = 0;
    int times = 0;
    CK_RV rv = CKR_OK;
};

// Everything the module remembers, in one value, so that fakep11_reset can restore the defaults by
// assigning a fresh State. Anything kept outside it would leak from one test into the next. The
// defaults have no slots: a test adds them first.
struct State {
    bool initialized = false;
    CK_VERSION cryptokiVersion{2, 20};
    std::string manufacturerID = "Palvorin";
    std::string libraryDescription = "Palvorin fake PKCS#11 module";
    CK_VERSION libraryVersion{1, 0};
    CK_VERSION functionListVersion{2, 20};
    std::vector<Slot> slots;
    std::map<CK_OBJECT_HANDLE, Object> objects;
    // Handles start at 1 because 0 is Cryptoki's invalid handle, and are counted upwards without
    // reuse until a reset, so a stale handle does not come to name a newer object. nextSession
    // works the same way.
    CK_OBJECT_HANDLE nextObject = 1;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    bool slotListLeavesCount = false;
    std::map<std::string, Script> scripts;
    std::map<std::string, CK_ULONG> reportedLengths;
    std::map<std::string, unsigned long> counts;
    std::string log;
    // The PIN pointers of the last call of each function, in argument order.
    std::map<std::string, std::vector<const void*>> pinPointers;
};

// Recursive because an entry point may call a control export while it holds the lock:
// C_CreateObject goes through fakep11_addObject, which locks again. With a plain mutex that call
// would deadlock.
std::recursive_mutex stateMutex;

// Reached through a function so that the instance is built on first use, whatever the order in
// which static objects are initialised. Callers hold stateMutex, through a Call or a Guard, for as
// long as they use the reference.
State& state()
{
    static State instance;
    return instance;
}

// Blank-padded copy of a text into a fixed-width Cryptoki field.
void padded(CK_UTF8CHAR* field, std::size_t width, const std::string& text)
{
    std::memset(field, ' ', width);
    // Text longer than the field is cut to its width, and no terminating zero is written, as
    // Cryptoki's fixed fields have none. "Fake Token" in the 16-byte model field is followed by
    // six blanks.
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// The pointer goes into the slots vector, so it holds only until a slot is added or the state is
// reset. Use it within the locked call and do not store it.
Slot* findSlot(CK_SLOT_ID id)
{
    for (Slot& slot : state().slots)
        if (slot.id == id)
            return &slot;
    return nullptr;
}

Object* findObject(CK_OBJECT_HANDLE handle)
{
    auto it = state().objects.find(handle);
    return it == state().objects.end() ? nullptr : &it->second;
}

Session* findSession(CK_SESSION_HANDLE handle)
{
    auto it = state().sessions.find(handle);
    return it == state().sessions.end() ? nullptr : &it->second;
}

// Has no null check: it relies on the slot of each session existing. That holds because sessions
// open only on a known slot, slots are not removed one by one, and a reset drops slots and
// sessions together.
Token& tokenOf(const Session& session)
{
    return findSlot(session.slot)->token;
}

// Reads a CK_BBOOL attribute by its first byte. An attribute that is missing or empty counts as
// false, so an object without CKA_PRIVATE is public and a key without CKA_SIGN may not sign.
bool isTrue(const Object& object, CK_ATTRIBUTE_TYPE type)
{
    auto it = object.attributes.find(type);
    return it != object.attributes.end() && !it->second.empty() && it->second[0] != 0;
}

// An object a session may see: on its token, and private ones only while the user is in.
bool visible(const Session& session, const Object& object)
{
    return object.slot == session.slot && (!isTrue(object, CKA_PRIVATE) || tokenOf(session).loggedIn == CKU_USER);
}

// Derives the PIN flags from the counter; call it after each change of userTries. With maxTries 3,
// one failure gives COUNT_LOW, two give COUNT_LOW and FINAL_TRY, three give COUNT_LOW and LOCKED.
// With maxTries 1 and one try left, only FINAL_TRY is set, as 1 is not below 1.
void updatePinFlags(Token& token)
{
    token.flags &= ~pinStateFlags;
    if (token.userTries < token.maxTries)
        token.flags |= CKF_USER_PIN_COUNT_LOW;
    if (token.userTries == 1)
        token.flags |= CKF_USER_PIN_FINAL_TRY;
    if (token.userTries <= 0)
        token.flags |= CKF_USER_PIN_LOCKED;
}

void closeSession(CK_SESSION_HANDLE handle)
{
    auto it = state().sessions.find(handle);
    if (it == state().sessions.end())
        return;
    // The slot id is copied before the erase, which destroys the session it is read from. The scan
    // that follows must also come after the erase, or the closing session would count as one still
    // open and the login would stay.
    const CK_SLOT_ID slot = it->second.slot;
    state().sessions.erase(it);
    for (const auto& [h, s] : state().sessions)
        if (s.slot == slot)
            return;
    // The last session of a token is gone: so is its login.
    if (Slot* owner = findSlot(slot))
        owner->token.loggedIn = -1;
}

// Collects the handles first because closeSession erases from the map being walked, which would
// invalidate the loop's iterator. Closing them one at a time also makes the last one end the
// token's login.
void closeSlotSessions(CK_SLOT_ID slot)
{
    std::vector<CK_SESSION_HANDLE> handles;
    for (const auto& [h, s] : state().sessions)
        if (s.slot == slot)
            handles.push_back(h);
    for (CK_SESSION_HANDLE h : handles)
        closeSession(h);
}

// The modulus length of a key: CKA_MODULUS, else CKA_MODULUS_BITS, else 128 bytes.
CK_ULONG modulusLength(const Object& key)
{
    auto modulus = key.attributes.find(CKA_MODULUS);
    if (modulus != key.attributes.end() && !modulus->second.empty())
        return modulus->second.size();
    auto bits = key.attributes.find(CKA_MODULUS_BITS);
    if (bits != key.attributes.end() && bits->second.size() == sizeof(CK_ULONG)) {
        CK_ULONG value;
        // Copied out with memcpy because the bytes in the vector carry no promise of CK_ULONG
        // alignment. The rounding up then gives 1024 bits as 128 bytes and 1025 bits as 129.
        std::memcpy(&value, bits->second.data(), sizeof value);
        return (value + 7) / 8;
    }
    return 128;
}

// Writes at most `limit` bytes as two hex digits each, then "..." when some were left out. With
// limit 16, a 20-byte value gives 32 digits and the dots, while a 16-byte value gives 32 digits
// alone.
std::string hexText(const void* data, CK_ULONG length, CK_ULONG limit)
{
    std::string out;
    char two[3];
    const auto* bytes = static_cast<const CK_BYTE*>(data);
    for (CK_ULONG i = 0; i < length && i < limit; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    if (length > limit)
        out += "...";
    return out;
}

// One logged call. It holds the module's lock for its whole life: construct it first.
class Call {
public:
    // The guard is declared before the other members, so the lock is taken before anything else is
    // built and released after everything else is gone. Inside the body `name` is the parameter,
    // not the member.
    explicit Call(const char* name) : guard(stateMutex), name(name)
    {
        // Counted on entry, so fakep11_callCount includes calls that fail, are answered by a
        // script or arrive before C_Initialize.
        ++state().counts[name];
        line = name;
        line += '(';
    }

    // Adds one printf-formatted argument to the log line and returns the Call for chaining. The
    // attribute's numbers are 2 and 3 because the implicit `this` is parameter 1. Text beyond 255
    // characters is cut.
    Call& arg(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        separate();
        line += text;
        return *this;
    }

    // A PIN argument: whether it was given and its length, never its bytes.
    Call& pin(const char* label, const CK_UTF8CHAR* value, CK_ULONG length)
    {
        // Stores only the address, for fakep11_pinPointer to hand back for comparison. This
        // happens while the arguments are logged, before any check, so the pointer is recorded
        // even if the call then fails.
        std::vector<const void*>& pointers = state().pinPointers[name];
        // The first PIN of a call drops the pointers of the previous call; a second one is
        // appended. After C_SetPIN index 0 is therefore the old PIN's pointer and index 1 the new
        // one's.
        if (!pinSeen)
            pointers.clear();
        pinSeen = true;
        pointers.push_back(value);
        separate();
        line += label;
        line += value == nullptr ? "=NULL" : "=(PIN)";
        return arg("%sLen=%lu", label, static_cast<unsigned long>(length));
    }

    // A template: each attribute as type=value (in hex, values up to 16 bytes shown), or
    // type:length when only lengths matter.
    Call& attributes(const CK_ATTRIBUTE* templ, CK_ULONG count, bool withValues)
    {
        separate();
        line += "pTemplate=";
        if (templ == nullptr) {
            line += "NULL";
        } else {
            line += '[';
            char text[64];
            for (CK_ULONG i = 0; i < count; ++i) {
                if (i > 0)
                    line += ',';
                std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(templ[i].type));
                line += text;
                // An attribute without a value buffer is logged by its length even when values are
                // wanted, as there are no bytes to read. The signed format shows
                // CK_UNAVAILABLE_INFORMATION, which has all bits set, as -1.
                if (!withValues || templ[i].pValue == nullptr) {
                    std::snprintf(text, sizeof text, ":%ld", static_cast<long>(templ[i].ulValueLen));
                    line += text;
                } else {
                    line += '=';
                    line += hexText(templ[i].pValue, templ[i].ulValueLen, 16);
                }
            }
            line += ']';
        }
        return arg("ulCount=%lu", static_cast<unsigned long>(count));
    }

    // The scripted answer for this call, when one is due.
    std::optional<CK_RV> scripted()
    {
        auto it = state().scripts.find(name);
        if (it == state().scripts.end())
            return std::nullopt;
        Script& script = it->second;
        if (script.skip > 0) {
            --script.skip;
            return std::nullopt;
        }
        if (script.times == 0)
            return std::nullopt;
        if (script.times > 0)
            --script.times;
        return script.rv;
    }

    // The scripted answer, else CKR_CRYPTOKI_NOT_INITIALIZED before C_Initialize: the head of
    // every call but C_Initialize, C_Finalize and C_GetFunctionList.
    std::optional<CK_RV> initialised()
    {
        // The script comes first, so a test can have a call answer anything even before
        // C_Initialize.
        if (auto rv = scripted())
            return rv;
        if (!state().initialized)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        return std::nullopt;
    }

    // initialised(), then CKR_SESSION_HANDLE_INVALID for an unknown session: the head of every
    // call on a session.
    std::optional<CK_RV> onSession(CK_SESSION_HANDLE handle, Session*& session)
    {
        if (auto rv = initialised())
            return rv;
        // Sets the caller's pointer into the sessions map. Map nodes stay put when others are
        // added or erased, so it remains good until this very session is closed.
        session = findSession(handle);
        if (session == nullptr)
            return CKR_SESSION_HANDLE_INVALID;
        return std::nullopt;
    }

    // Ends the log line and passes rv through, so that each exit can read `return call.done(...)`.
    // The line reaches the log only here: a return that bypasses it would be counted but not
    // logged. The lock is still held, as the Call is destroyed after the return value is made.
    CK_RV done(CK_RV rv)
    {
        char text[32];
        std::snprintf(text, sizeof text, ") -> 0x%lX\n", static_cast<unsigned long>(rv));
        line += text;
        state().log += line;
        return rv;
    }

private:
    void separate()
    {
        if (!first)
            line += ", ";
        first = false;
    }

    // Must stay the first member: members are built in this order and destroyed in reverse, which
    // keeps the lock around the life of the others.
    std::lock_guard<std::recursive_mutex> guard;
    std::string name;
    std::string line;
    bool first = true;
    bool pinSeen = false;
};

// Output of C_Sign / C_Decrypt by the standard's rules (length query, buffer too small),
// with the reported length the test may have set. True when the operation is finished.
CK_RV deliver(const char* function, const Bytes& result, CK_BYTE_PTR out, CK_ULONG_PTR outLen, bool& finished)
{
    // An operation survives a length query and a buffer that is too small, so the caller can ask
    // again with a proper buffer. For a 128-byte result, a null `out` sets *outLen to 128 and
    // leaves finished false; the second call with 128 bytes of room copies and finishes.
    finished = false;
    if (outLen == nullptr) {
        finished = true;
        return CKR_ARGUMENTS_BAD;
    }
    if (out == nullptr) {
        *outLen = result.size();
        return CKR_OK;
    }
    if (*outLen < result.size()) {
        *outLen = result.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    if (!result.empty())
        std::memcpy(out, result.data(), result.size());
    *outLen = result.size();
    // The override comes after the copy and changes only the length told to the caller, not the
    // bytes written. Length queries and short buffers still report the true size. An entry of 0
    // means no override.
    auto reported = state().reportedLengths.find(function);
    if (reported != state().reportedLengths.end() && reported->second != 0)
        *outLen = reported->second;
    finished = true;
    return CKR_OK;
}

// The key of a running sign or decrypt operation. An answer instead when the operation is not
// running, its key is gone, or the test bound a result of `function` to the key; the operation
// ends then, unless it was not running.
std::optional<CK_RV> operationKey(const char* function, Operation& operation, const Object*& key)
{
    if (!operation.active)
        return CKR_OPERATION_NOT_INITIALIZED;
    // The key is looked up afresh on each call because it may have been destroyed since the Init
    // call.
    key = findObject(operation.key);
    std::optional<CK_RV> answer;
    if (key == nullptr) {
        answer = CKR_KEY_HANDLE_INVALID;
    } else {
        auto bound = key->keyResults.find(function);
        if (bound != key->keyResults.end())
            answer = bound->second;
    }
    // Tests whether there is an answer, not whether it is an error: a bound CKR_OK also ends the
    // operation, and the caller returns it without producing output.
    if (answer)
        operation.active = false;
    return answer;
}

// Starts a sign or decrypt operation with a key that must allow `usage`.
CK_RV startKeyOperation(const char* function, Session& session, Operation& operation, CK_MECHANISM_PTR mechanism,
                        CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE usage)
{
    // An operation that is already running is left as it was, so a second Init does not disturb
    // the first one's key.
    if (operation.active)
        return CKR_OPERATION_ACTIVE;
    if (mechanism == nullptr)
        return CKR_ARGUMENTS_BAD;
    Object* key = findObject(handle);
    // A private key looks the same as a missing one while the user is not logged in: both give
    // CKR_KEY_HANDLE_INVALID.
    if (key == nullptr || !visible(session, *key))
        return CKR_KEY_HANDLE_INVALID;
    // The bound result is taken before the mechanism and usage checks, so a test gets its answer
    // whatever the key allows. The operation does not start then, even when the bound result is
    // CKR_OK.
    auto bound = key->keyResults.find(function);
    if (bound != key->keyResults.end())
        return bound->second;
    if (mechanism->mechanism != CKM_RSA_PKCS)
        return CKR_MECHANISM_INVALID;
    if (!isTrue(*key, usage))
        return CKR_KEY_FUNCTION_NOT_PERMITTED;
    if (isTrue(*key, CKA_PRIVATE) && tokenOf(session).loggedIn != CKU_USER)
        return CKR_USER_NOT_LOGGED_IN;
    operation.active = true;
    operation.key = handle;
    return CKR_OK;
}

} // namespace

// ---- Cryptoki: general ---------------------------------------------------------------------

extern "C" CK_RV C_Initialize(void* pInitArgs)
{
    Call call("C_Initialize");
    call.arg("pInitArgs=%s", pInitArgs == nullptr ? "NULL" : "set");
    // A scripted answer leaves `initialized` alone. After a scripted CKR_OK the caller believes
    // the module is ready, while the next call still finds it uninitialised.
    if (auto rv = call.scripted())
        return call.done(*rv);
    // Only pReserved is looked at, which Cryptoki requires to be null. The locking flags and mutex
    // callbacks have no effect, as the module does its own locking.
    if (pInitArgs != nullptr && static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs)->pReserved != nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    if (state().initialized)
        return call.done(CKR_CRYPTOKI_ALREADY_INITIALIZED);
    state().initialized = true;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_Finalize(void* pReserved)
{
    Call call("C_Finalize");
    call.arg("pReserved=%s", pReserved == nullptr ? "NULL" : "set");
    if (auto rv = call.scripted())
        return call.done(*rv);
    if (pReserved != nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    if (!state().initialized)
        return call.done(CKR_CRYPTOKI_NOT_INITIALIZED);
    // Sessions are dropped at once and not through closeSession, so the logins have to be cleared
    // in the loop below. Slots, objects, PINs, retry counters, scripts and the log stay, so a test
    // can initialise again and find the same tokens.
    state().sessions.clear();
    for (Slot& slot : state().slots)
        slot.token.loggedIn = -1;
    state().initialized = false;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetInfo(CK_INFO_PTR pInfo)
{
    Call call("C_GetInfo");
    if (auto rv = call.initialised())
        return call.done(*rv);
    if (pInfo == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    // Clears the fields not set below, among them `flags`, which Cryptoki wants to be zero.
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->cryptokiVersion = state().cryptokiVersion;
    padded(pInfo->manufacturerID, sizeof pInfo->manufacturerID, state().manufacturerID);
    padded(pInfo->libraryDescription, sizeof pInfo->libraryDescription, state().libraryDescription);
    pInfo->libraryVersion = state().libraryVersion;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);

// ---- Cryptoki: slots and tokens ------------------------------------------------------------

extern "C" CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount)
{
    Call call("C_GetSlotList");
    call.arg("tokenPresent=%u", static_cast<unsigned>(tokenPresent))
        .arg("pSlotList=%s", pSlotList == nullptr ? "NULL" : "set")
        .arg("ulCount=%lu", pulCount == nullptr ? 0UL : static_cast<unsigned long>(*pulCount));
    if (auto rv = call.initialised())
        return call.done(*rv);
    if (pulCount == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    // The ids are gathered first so that the length query, the size check and the copy agree on
    // one count. They come in the order in which the slots were added.
    std::vector<CK_SLOT_ID> ids;
    for (const Slot& slot : state().slots)
        if (!tokenPresent || (slot.flags & CKF_TOKEN_PRESENT) != 0)
            ids.push_back(slot.id);
    if (pSlotList == nullptr) {
        *pulCount = ids.size();
        return call.done(CKR_OK);
    }
    // With three matching slots and room for two, nothing is copied, the count becomes 3 and the
    // caller can retry.
    if (*pulCount < ids.size()) {
        *pulCount = ids.size();
        return call.done(CKR_BUFFER_TOO_SMALL);
    }
    std::copy(ids.begin(), ids.end(), pSlotList);
    // With the switch on, a successful call leaves the caller's own capacity in *pulCount. With
    // room for 10 and two slots it still says 10, though only two ids were written. The length
    // query and the short buffer are not affected.
    if (!state().slotListLeavesCount)
        *pulCount = ids.size();
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo)
{
    Call call("C_GetSlotInfo");
    call.arg("slotID=%lu", static_cast<unsigned long>(slotID));
    if (auto rv = call.initialised())
        return call.done(*rv);
    const Slot* slot = findSlot(slotID);
    if (slot == nullptr)
        return call.done(CKR_SLOT_ID_INVALID);
    // The slot is checked before the pointer here and in the calls below, so an unknown slot with
    // a null pInfo reports the slot.
    if (pInfo == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    std::memset(pInfo, 0, sizeof *pInfo);
    padded(pInfo->slotDescription, sizeof pInfo->slotDescription, slot->description);
    padded(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Palvorin");
    pInfo->flags = slot->flags;
    pInfo->hardwareVersion = {1, 0};
    pInfo->firmwareVersion = {1, 0};
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
    Call call("C_GetTokenInfo");
    call.arg("slotID=%lu", static_cast<unsigned long>(slotID));
    if (auto rv = call.initialised())
        return call.done(*rv);
    const Slot* slot = findSlot(slotID);
    if (slot == nullptr)
        return call.done(CKR_SLOT_ID_INVALID);
    // A slot without a token still answers C_GetSlotInfo; only calls that need the token fail
    // here.
    if ((slot->flags & CKF_TOKEN_PRESENT) == 0)
        return call.done(CKR_TOKEN_NOT_PRESENT);
    if (pInfo == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    const Token& token = slot->token;
    // The session counts are taken from the sessions map on each call and not kept in the token,
    // so they cannot drift from it.
    CK_ULONG sessions = 0;
    CK_ULONG rwSessions = 0;
    for (const auto& [h, s] : state().sessions) {
        if (s.slot != slotID)
            continue;
        ++sessions;
        if ((s.flags & CKF_RW_SESSION) != 0)
            ++rwSessions;
    }
    // Sixteen digits and the terminating zero. The serial number is the slot id padded with zeros,
    // so slot 7 gives 0000000000000007 and slots with different ids can be told apart.
    char serial[17];
    std::snprintf(serial, sizeof serial, "%016lu", static_cast<unsigned long>(slotID));
    std::memset(pInfo, 0, sizeof *pInfo);
    padded(pInfo->label, sizeof pInfo->label, token.label);
    padded(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Palvorin");
    padded(pInfo->model, sizeof pInfo->model, "Fake Token");
    padded(pInfo->serialNumber, sizeof pInfo->serialNumber, serial);
    pInfo->flags = token.flags;
    pInfo->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    pInfo->ulSessionCount = sessions;
    pInfo->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    pInfo->ulRwSessionCount = rwSessions;
    pInfo->ulMaxPinLen = token.maxPinLen;
    pInfo->ulMinPinLen = token.minPinLen;
    pInfo->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->hardwareVersion = {1, 0};
    pInfo->firmwareVersion = {1, 0};
    padded(pInfo->utcTime, sizeof pInfo->utcTime, "");
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount)
{
    Call call("C_GetMechanismList");
    call.arg("slotID=%lu", static_cast<unsigned long>(slotID));
    if (auto rv = call.initialised())
        return call.done(*rv);
    if (findSlot(slotID) == nullptr)
        return call.done(CKR_SLOT_ID_INVALID);
    if (pulCount == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    // CKM_RSA_PKCS is the only mechanism, so the list needs room for one entry. A null list skips
    // both this check and the write and just reports the count 1.
    if (pMechanismList != nullptr && *pulCount < 1) {
        *pulCount = 1;
        return call.done(CKR_BUFFER_TOO_SMALL);
    }
    if (pMechanismList != nullptr)
        pMechanismList[0] = CKM_RSA_PKCS;
    *pulCount = 1;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo)
{
    Call call("C_GetMechanismInfo");
    call.arg("slotID=%lu", static_cast<unsigned long>(slotID)).arg("type=0x%lX", static_cast<unsigned long>(type));
    if (auto rv = call.initialised())
        return call.done(*rv);
    if (findSlot(slotID) == nullptr)
        return call.done(CKR_SLOT_ID_INVALID);
    if (type != CKM_RSA_PKCS)
        return call.done(CKR_MECHANISM_INVALID);
    if (pInfo == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    pInfo->ulMinKeySize = 512;
    pInfo->ulMaxKeySize = 8192;
    // Describes what the module carries out: signing and decrypting. startKeyOperation accepts
    // this same mechanism and refuses others.
    pInfo->flags = CKF_HW | CKF_SIGN | CKF_DECRYPT;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    Call call("C_InitPIN");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession)).pin("pPin", pPin, ulPinLen);
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    Token& token = tokenOf(*session);
    // Only the security officer may set the user PIN this way, and since the login belongs to the
    // token, any session on the slot may have made it.
    if (token.loggedIn != CKU_SO)
        return call.done(CKR_USER_NOT_LOGGED_IN);
    if (pPin == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    if (ulPinLen < token.minPinLen || ulPinLen > token.maxPinLen)
        return call.done(CKR_PIN_LEN_RANGE);
    // Built from pointer and length, as a Cryptoki PIN is not terminated by a zero. The old PIN is
    // not asked for, and the full number of tries returns, so this is also how a locked PIN
    // becomes usable again.
    token.userPin.assign(reinterpret_cast<const char*>(pPin), ulPinLen);
    token.userTries = token.maxTries;
    token.flags |= CKF_USER_PIN_INITIALIZED;
    updatePinFlags(token);
    return call.done(CKR_OK);
}

extern "C" CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                          CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen)
{
    Call call("C_SetPIN");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .pin("pOldPin", pOldPin, ulOldLen)
        .pin("pNewPin", pNewPin, ulNewLen);
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    // Changing a PIN needs a read-write session but no login. Whoever is logged in decides which
    // PIN is meant: the SO's own while the SO is in, otherwise the user's.
    if ((session->flags & CKF_RW_SESSION) == 0)
        return call.done(CKR_SESSION_READ_ONLY);
    Token& token = tokenOf(*session);
    if (pOldPin == nullptr || pNewPin == nullptr) {
        // Both PINs are entered on the token's own PIN pad, where it has one.
        return call.done((token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0 ? CKR_OK : CKR_ARGUMENTS_BAD);
    }
    const std::string oldPin(reinterpret_cast<const char*>(pOldPin), ulOldLen);
    const std::string newPin(reinterpret_cast<const char*>(pNewPin), ulNewLen);
    // The new length is checked before the old PIN, so a new PIN of the wrong length does not cost
    // a try.
    if (ulNewLen < token.minPinLen || ulNewLen > token.maxPinLen)
        return call.done(CKR_PIN_LEN_RANGE);
    if (token.loggedIn == CKU_SO) {
        if (oldPin != token.soPin)
            return call.done(CKR_PIN_INCORRECT);
        token.soPin = newPin;
        return call.done(CKR_OK);
    }
    // Reads the flag and not the counter, so a lock that a test set through fakep11_setTokenFlags
    // counts too, even with tries left.
    if ((token.flags & CKF_USER_PIN_LOCKED) != 0)
        return call.done(CKR_PIN_LOCKED);
    if (oldPin != token.userPin) {
        --token.userTries;
        updatePinFlags(token);
        return call.done(CKR_PIN_INCORRECT);
    }
    // A correct old PIN also gives back the full number of tries, as a successful login does. The
    // request to change the PIN is fulfilled, so that flag goes as well.
    token.userPin = newPin;
    token.userTries = token.maxTries;
    updatePinFlags(token);
    token.flags &= ~CKF_USER_PIN_TO_BE_CHANGED;
    return call.done(CKR_OK);
}

// ---- Cryptoki: sessions --------------------------------------------------------------------

extern "C" CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, void* pApplication, CK_NOTIFY Notify,
                               CK_SESSION_HANDLE_PTR phSession)
{
    Call call("C_OpenSession");
    call.arg("slotID=%lu", static_cast<unsigned long>(slotID))
        .arg("flags=0x%lX", static_cast<unsigned long>(flags))
        .arg("pApplication=%s", pApplication == nullptr ? "NULL" : "set")
        .arg("Notify=%s", Notify == nullptr ? "NULL" : "set");
    if (auto rv = call.initialised())
        return call.done(*rv);
    Slot* slot = findSlot(slotID);
    if (slot == nullptr)
        return call.done(CKR_SLOT_ID_INVALID);
    if ((slot->flags & CKF_TOKEN_PRESENT) == 0)
        return call.done(CKR_TOKEN_NOT_PRESENT);
    // Cryptoki keeps this flag for old reasons and requires it on every C_OpenSession.
    if ((flags & CKF_SERIAL_SESSION) == 0)
        return call.done(CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    if (phSession == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    const bool readWrite = (flags & CKF_RW_SESSION) != 0;
    if (readWrite && (slot->token.flags & CKF_WRITE_PROTECTED) != 0)
        return call.done(CKR_TOKEN_WRITE_PROTECTED);
    // The other half of a rule in C_Login: the SO cannot log in while a read-only session exists,
    // and no read-only session can open while the SO is in. The two checks together keep the two
    // from existing side by side.
    if (!readWrite && slot->token.loggedIn == CKU_SO)
        return call.done(CKR_SESSION_READ_WRITE_SO_EXISTS);
    Session session;
    session.slot = slotID;
    session.flags = flags;
    *phSession = state().nextSession++;
    state().sessions[*phSession] = session;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_CloseSession(CK_SESSION_HANDLE hSession)
{
    Call call("C_CloseSession");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    // The session pointer is dead after this line; nothing below may use it. Closing the token's
    // last session also logs the user out.
    closeSession(hSession);
    return call.done(CKR_OK);
}

extern "C" CK_RV C_CloseAllSessions(CK_SLOT_ID slotID)
{
    Call call("C_CloseAllSessions");
    call.arg("slotID=%lu", static_cast<unsigned long>(slotID));
    if (auto rv = call.initialised())
        return call.done(*rv);
    if (findSlot(slotID) == nullptr)
        return call.done(CKR_SLOT_ID_INVALID);
    closeSlotSessions(slotID);
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo)
{
    Call call("C_GetSessionInfo");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    if (pInfo == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    const bool readWrite = (session->flags & CKF_RW_SESSION) != 0;
    // Read from the token, so a login made through another session on the same slot shows here
    // too.
    const long user = tokenOf(*session).loggedIn;
    pInfo->slotID = session->slot;
    pInfo->flags = session->flags;
    pInfo->ulDeviceError = 0;
    // Needs no read-only variant, as the checks in C_Login and C_OpenSession keep the SO from
    // sharing a token with read-only sessions.
    if (user == CKU_SO)
        pInfo->state = CKS_RW_SO_FUNCTIONS;
    else if (user == CKU_USER)
        pInfo->state = readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    else
        pInfo->state = readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    Call call("C_Login");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .arg("userType=%lu", static_cast<unsigned long>(userType))
        .pin("pPin", pPin, ulPinLen);
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    if (userType != CKU_USER && userType != CKU_SO)
        return call.done(CKR_USER_TYPE_INVALID);
    Token& token = tokenOf(*session);
    // Asks first whether the same user is in and then whether anybody is, because Cryptoki has a
    // separate error for each case.
    if (token.loggedIn == static_cast<long>(userType))
        return call.done(CKR_USER_ALREADY_LOGGED_IN);
    if (token.loggedIn != -1)
        return call.done(CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    if (userType == CKU_SO) {
        // Looks at all sessions of this slot, not just the one used to log in: a single read-only
        // session elsewhere on the token blocks the SO.
        for (const auto& [h, s] : state().sessions)
            if (s.slot == session->slot && (s.flags & CKF_RW_SESSION) == 0)
                return call.done(CKR_SESSION_READ_ONLY_EXISTS);
    }
    // A locked user PIN does not stop the SO, whose C_InitPIN is the way to unlock it. Even the
    // right user PIN is refused here and leaves the counter alone.
    if (userType == CKU_USER && (token.flags & CKF_USER_PIN_LOCKED) != 0)
        return call.done(CKR_PIN_LOCKED);
    if (pPin == nullptr) {
        if ((token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) == 0)
            return call.done(CKR_ARGUMENTS_BAD);
        // The PIN pad accepted the PIN.
    } else {
        const std::string given(reinterpret_cast<const char*>(pPin), ulPinLen);
        if (userType == CKU_SO && given != token.soPin)
            return call.done(CKR_PIN_INCORRECT);
        if (userType == CKU_USER && given != token.userPin) {
            // The try that uses up the counter still answers CKR_PIN_INCORRECT; the lock shows
            // from the next call. With three tries, three wrong PINs give that answer three times
            // and the fourth attempt gives CKR_PIN_LOCKED.
            --token.userTries;
            updatePinFlags(token);
            return call.done(CKR_PIN_INCORRECT);
        }
    }
    // Both ways in, typed PIN and PIN pad, come through here, so a successful user login always
    // restores the tries. An SO login leaves the user's counter as it is.
    if (userType == CKU_USER) {
        token.userTries = token.maxTries;
        updatePinFlags(token);
    }
    token.loggedIn = static_cast<long>(userType);
    return call.done(CKR_OK);
}

extern "C" CK_RV C_Logout(CK_SESSION_HANDLE hSession)
{
    Call call("C_Logout");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    Token& token = tokenOf(*session);
    if (token.loggedIn == -1)
        return call.done(CKR_USER_NOT_LOGGED_IN);
    // Ends the login for all sessions on the token but closes none of them. Private objects become
    // invisible again for new lookups.
    token.loggedIn = -1;
    return call.done(CKR_OK);
}

// ---- Cryptoki: objects ---------------------------------------------------------------------

extern "C" CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                CK_OBJECT_HANDLE_PTR phObject)
{
    Call call("C_CreateObject");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession)).attributes(pTemplate, ulCount, true);
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    // The session must be read-write for any object, public or private. The template's content is
    // not examined: whatever attributes it holds are stored as given.
    if ((session->flags & CKF_RW_SESSION) == 0)
        return call.done(CKR_SESSION_READ_ONLY);
    if ((pTemplate == nullptr && ulCount > 0) || phObject == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    *phObject = fakep11_addObject(session->slot, pTemplate, ulCount);
    return call.done(CKR_OK);
}

extern "C" CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject)
{
    Call call("C_DestroyObject");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession)).arg("hObject=%lu", static_cast<unsigned long>(hObject));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    const Object* object = findObject(hObject);
    if (object == nullptr || !visible(*session, *object))
        return call.done(CKR_OBJECT_HANDLE_INVALID);
    // Comes after the visibility check, so from a read-only session an invisible object reports a
    // bad handle and a visible one reports the session.
    if ((session->flags & CKF_RW_SESSION) == 0)
        return call.done(CKR_SESSION_READ_ONLY);
    // Operations already started with this key are not touched; operationKey finds the handle gone
    // at their next step and ends them.
    state().objects.erase(hObject);
    return call.done(CKR_OK);
}

extern "C" CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                     CK_ULONG ulCount)
{
    Call call("C_GetAttributeValue");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .arg("hObject=%lu", static_cast<unsigned long>(hObject))
        .attributes(pTemplate, ulCount, false);
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    const Object* object = findObject(hObject);
    if (object == nullptr || !visible(*session, *object))
        return call.done(CKR_OBJECT_HANDLE_INVALID);
    if (pTemplate == nullptr && ulCount > 0)
        return call.done(CKR_ARGUMENTS_BAD);
    // Every attribute is handled even after one has failed, and the first failure becomes the
    // return value. If the second of three types is missing, the first and third are still filled
    // in, the second's length is set to CK_UNAVAILABLE_INFORMATION and the call returns
    // CKR_ATTRIBUTE_TYPE_INVALID.
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        CK_ATTRIBUTE& attribute = pTemplate[i];
        auto it = object->attributes.find(attribute.type);
        CK_RV rv = CKR_OK;
        // Asked before the value is looked for, so a marked type answers "sensitive" whether or
        // not the object has it, and even its length stays hidden.
        if (object->sensitive.count(attribute.type) != 0) {
            rv = CKR_ATTRIBUTE_SENSITIVE;
        } else if (it == object->attributes.end()) {
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (attribute.pValue == nullptr) {
            attribute.ulValueLen = it->second.size();
        } else if (attribute.ulValueLen < it->second.size()) {
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(attribute.pValue, it->second.data(), it->second.size());
            attribute.ulValueLen = it->second.size();
        }
        if (rv != CKR_OK) {
            // A buffer that is too small gets this marker as well, not the size needed. The size
            // comes from a query with a null pValue.
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            if (result == CKR_OK)
                result = rv;
        }
    }
    return call.done(result);
}

extern "C" CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                     CK_ULONG ulCount)
{
    Call call("C_SetAttributeValue");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .arg("hObject=%lu", static_cast<unsigned long>(hObject))
        .attributes(pTemplate, ulCount, true);
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    Object* object = findObject(hObject);
    if (object == nullptr || !visible(*session, *object))
        return call.done(CKR_OBJECT_HANDLE_INVALID);
    if ((session->flags & CKF_RW_SESSION) == 0)
        return call.done(CKR_SESSION_READ_ONLY);
    if (pTemplate == nullptr && ulCount > 0)
        return call.done(CKR_ARGUMENTS_BAD);
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        const auto* value = static_cast<const CK_BYTE*>(pTemplate[i].pValue);
        // Adds the attribute or replaces its whole value; a null pValue stores an empty one. The
        // bytes are copied, so the caller's buffer is free after the call.
        object->attributes[pTemplate[i].type] = value == nullptr ? Bytes() : Bytes(value, value + pTemplate[i].ulValueLen);
    }
    return call.done(CKR_OK);
}

extern "C" CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    Call call("C_FindObjectsInit");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession)).attributes(pTemplate, ulCount, true);
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    // A running search has to be ended with C_FindObjectsFinal before the next one, even when all
    // its results have been fetched.
    if (session->findActive)
        return call.done(CKR_OPERATION_ACTIVE);
    if (pTemplate == nullptr && ulCount > 0)
        return call.done(CKR_ARGUMENTS_BAD);
    session->found.clear();
    session->foundPosition = 0;
    // The map is ordered by handle and handles only grow, so results come in the order in which
    // the objects were added.
    for (const auto& [handle, object] : state().objects) {
        if (!visible(*session, object))
            continue;
        // Starts as true, so an empty template matches all visible objects. Otherwise each
        // attribute of the template has to match; the loop stops at the first that does not.
        bool matches = true;
        for (CK_ULONG i = 0; i < ulCount && matches; ++i) {
            auto it = object.attributes.find(pTemplate[i].type);
            const auto* value = static_cast<const CK_BYTE*>(pTemplate[i].pValue);
            // Values are compared as raw bytes of equal length, with no regard to their type. The
            // size test must come before std::equal, which reads as many bytes from the template
            // as the stored value has.
            matches = it != object.attributes.end() && it->second.size() == pTemplate[i].ulValueLen &&
                      (pTemplate[i].ulValueLen == 0 || (value != nullptr && std::equal(it->second.begin(), it->second.end(), value)));
        }
        if (matches)
            session->found.push_back(handle);
    }
    session->findActive = true;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                               CK_ULONG_PTR pulObjectCount)
{
    Call call("C_FindObjects");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .arg("ulMaxObjectCount=%lu", static_cast<unsigned long>(ulMaxObjectCount));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    if (!session->findActive)
        return call.done(CKR_OPERATION_NOT_INITIALIZED);
    if (phObject == nullptr || pulObjectCount == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    // Hands out the next batch and moves the position on. Five matches fetched two at a time come
    // as 2, 2, 1 and then 0; a count of 0 with CKR_OK is how the caller sees the end.
    CK_ULONG n = 0;
    while (n < ulMaxObjectCount && session->foundPosition < session->found.size())
        phObject[n++] = session->found[session->foundPosition++];
    *pulObjectCount = n;
    return call.done(CKR_OK);
}

extern "C" CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession)
{
    Call call("C_FindObjectsFinal");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    if (!session->findActive)
        return call.done(CKR_OPERATION_NOT_INITIALIZED);
    // The position needs no reset here, since C_FindObjectsInit sets it back before it fills the
    // list.
    session->findActive = false;
    session->found.clear();
    return call.done(CKR_OK);
}

// ---- Cryptoki: signing and deciphering ------------------------------------------------------

namespace {

// C_SignInit and C_DecryptInit: logged, scripted, then startKeyOperation.
CK_RV keyOperationInit(const char* function, CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                       CK_OBJECT_HANDLE hKey, Operation Session::*operation, CK_ATTRIBUTE_TYPE usage)
{
    // Logged under the name passed in, so scripts, counts and key results for C_SignInit and
    // C_DecryptInit stay apart although they share this code.
    Call call(function);
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .arg("mechanism=0x%lX", pMechanism == nullptr ? 0UL : static_cast<unsigned long>(pMechanism->mechanism))
        .arg("hKey=%lu", static_cast<unsigned long>(hKey));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    // The member pointer picks which of the session's two operations is started; the usage
    // attribute picks the permission the key has to carry.
    return call.done(startKeyOperation(function, *session, session->*operation, pMechanism, hKey, usage));
}

} // namespace

extern "C" CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return keyOperationInit("C_SignInit", hSession, pMechanism, hKey, &Session::sign, CKA_SIGN);
}

extern "C" CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                        CK_ULONG_PTR pulSignatureLen)
{
    Call call("C_Sign");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .arg("ulDataLen=%lu", static_cast<unsigned long>(ulDataLen))
        .arg("pSignature=%s", pSignature == nullptr ? "NULL" : "set")
        .arg("ulSignatureLen=%lu", pulSignatureLen == nullptr ? 0UL : static_cast<unsigned long>(*pulSignatureLen));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    Operation& operation = session->sign;
    const Object* key = nullptr;
    // The name must be the one a test passes to fakep11_setKeyResult: a result bound to "C_Sign"
    // acts here, one bound to "C_SignInit" acts when the operation starts.
    if (auto rv = operationKey("C_Sign", operation, key))
        return call.done(*rv);
    const CK_ULONG k = modulusLength(*key);
    // The 11 bytes are the two leading bytes, at least eight FF and the 00 before the data. A
    // 128-byte modulus thus takes up to 117 bytes; 118 is refused. Either error ends the
    // operation, so the caller has to start again with C_SignInit.
    if ((pData == nullptr && ulDataLen > 0) || ulDataLen + 11 > k) {
        operation.active = false;
        return call.done(pData == nullptr ? CKR_ARGUMENTS_BAD : CKR_DATA_LEN_RANGE);
    }
    // The block type 1 of PKCS#1: 00 01 FF ... FF 00 data.
    Bytes block(k, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    // With k 128 and 35 bytes of data the separator is at index 92, the data fills 93 to 127, and
    // the FF bytes left between are 2 to 91, 90 of them.
    block[k - ulDataLen - 1] = 0x00;
    if (ulDataLen > 0)
        std::memcpy(block.data() + (k - ulDataLen), pData, ulDataLen);
    bool finished = false;
    // The block is built again on each call, so a length query followed by the real call needs
    // nothing kept between the two but the running operation.
    const CK_RV rv = deliver("C_Sign", block, pSignature, pulSignatureLen, finished);
    if (finished)
        operation.active = false;
    return call.done(rv);
}

extern "C" CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return keyOperationInit("C_DecryptInit", hSession, pMechanism, hKey, &Session::decrypt, CKA_DECRYPT);
}

extern "C" CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                           CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    Call call("C_Decrypt");
    call.arg("hSession=%lu", static_cast<unsigned long>(hSession))
        .arg("ulEncryptedDataLen=%lu", static_cast<unsigned long>(ulEncryptedDataLen))
        .arg("pData=%s", pData == nullptr ? "NULL" : "set")
        .arg("ulDataLen=%lu", pulDataLen == nullptr ? 0UL : static_cast<unsigned long>(*pulDataLen));
    Session* session = nullptr;
    if (auto rv = call.onSession(hSession, session))
        return call.done(*rv);
    Operation& operation = session->decrypt;
    const Object* key = nullptr;
    if (auto rv = operationKey("C_Decrypt", operation, key))
        return call.done(*rv);
    // The input has to be exactly as long as the modulus, neither shorter nor longer, so leading
    // zero bytes must not be dropped by the caller.
    if (pEncryptedData == nullptr || ulEncryptedDataLen != modulusLength(*key)) {
        operation.active = false;
        return call.done(pEncryptedData == nullptr ? CKR_ARGUMENTS_BAD : CKR_ENCRYPTED_DATA_LEN_RANGE);
    }
    // The block type 2 of PKCS#1: 00 02, at least eight non-zero bytes, 00, the data.
    const CK_BYTE* block = pEncryptedData;
    // Looks for the first zero after the two leading bytes. If there is none, separator ends equal
    // to the length, which the check below refuses.
    CK_ULONG separator = 2;
    while (separator < ulEncryptedDataLen && block[separator] != 0)
        ++separator;
    // A separator at index 10 or later leaves the eight padding bytes at 2 to 9 that the format
    // demands; one at index 9 would leave seven. Bad padding ends the operation.
    if (block[0] != 0x00 || block[1] != 0x02 || separator < 10 || separator >= ulEncryptedDataLen) {
        operation.active = false;
        return call.done(CKR_ENCRYPTED_DATA_INVALID);
    }
    // Starts after the separator and runs to the end: in a 128-byte block with the separator at
    // 79, the data is the 48 bytes from 80 to 127. A separator in the last byte gives an empty
    // result, which is valid.
    const Bytes plain(block + separator + 1, block + ulEncryptedDataLen);
    bool finished = false;
    const CK_RV rv = deliver("C_Decrypt", plain, pData, pulDataLen, finished);
    if (finished)
        operation.active = false;
    return call.done(rv);
}

// ---- Cryptoki: entry points the fake does not offer -----------------------------------------

#define FAKEP11_UNSUPPORTED(name, parameters)                  \
    extern "C" CK_RV name parameters                           \
    {                                                          \
        Call call(#name);                                      \
        if (auto rv = call.scripted())                         \
            return call.done(*rv);                             \
        return call.done(CKR_FUNCTION_NOT_SUPPORTED);          \
    }

// These functions answer CKR_FUNCTION_NOT_SUPPORTED even before C_Initialize, since they ask
// scripted() and not initialised(). A test can still script another answer. Their parameters have
// no names and are not logged, so a line reads "C_InitToken() -> 0x54".
FAKEP11_UNSUPPORTED(C_InitToken, (CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR))
FAKEP11_UNSUPPORTED(C_GetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_SetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
FAKEP11_UNSUPPORTED(C_CopyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
FAKEP11_UNSUPPORTED(C_GetObjectSize, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_EncryptInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
FAKEP11_UNSUPPORTED(C_Encrypt, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_EncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_EncryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_DecryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_DecryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_DigestInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR))
FAKEP11_UNSUPPORTED(C_Digest, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_DigestUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
FAKEP11_UNSUPPORTED(C_DigestKey, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
FAKEP11_UNSUPPORTED(C_DigestFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_SignUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
FAKEP11_UNSUPPORTED(C_SignFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_SignRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
FAKEP11_UNSUPPORTED(C_SignRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_VerifyInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
FAKEP11_UNSUPPORTED(C_Verify, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG))
FAKEP11_UNSUPPORTED(C_VerifyUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
FAKEP11_UNSUPPORTED(C_VerifyFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
FAKEP11_UNSUPPORTED(C_VerifyRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
FAKEP11_UNSUPPORTED(C_VerifyRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_DigestEncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_DecryptDigestUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_SignEncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_DecryptVerifyUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_GenerateKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
FAKEP11_UNSUPPORTED(C_GenerateKeyPair, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR,
                                        CK_ULONG, CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR))
FAKEP11_UNSUPPORTED(C_WrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                                CK_ULONG_PTR))
FAKEP11_UNSUPPORTED(C_UnwrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                  CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
FAKEP11_UNSUPPORTED(C_DeriveKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                                  CK_OBJECT_HANDLE_PTR))
FAKEP11_UNSUPPORTED(C_SeedRandom, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
FAKEP11_UNSUPPORTED(C_GenerateRandom, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
FAKEP11_UNSUPPORTED(C_GetFunctionStatus, (CK_SESSION_HANDLE))
FAKEP11_UNSUPPORTED(C_CancelFunction, (CK_SESSION_HANDLE))
FAKEP11_UNSUPPORTED(C_WaitForSlotEvent, (CK_FLAGS, CK_SLOT_ID_PTR, void*))

#undef FAKEP11_UNSUPPORTED

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    // Filled by position, so the order has to follow the members of CK_FUNCTION_LIST exactly.
    // Several entries share a signature, C_EncryptUpdate and C_DecryptUpdate for one, and swapping
    // those would compile without a word. Static, because callers keep the pointer after the call.
    static CK_FUNCTION_LIST table = {
        {2, 20},
        C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList, C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo,
        C_GetMechanismList, C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN, C_OpenSession, C_CloseSession,
        C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState, C_SetOperationState, C_Login, C_Logout,
        C_CreateObject, C_CopyObject, C_DestroyObject, C_GetObjectSize, C_GetAttributeValue, C_SetAttributeValue,
        C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal, C_EncryptInit, C_Encrypt, C_EncryptUpdate,
        C_EncryptFinal, C_DecryptInit, C_Decrypt, C_DecryptUpdate, C_DecryptFinal, C_DigestInit, C_Digest,
        C_DigestUpdate, C_DigestKey, C_DigestFinal, C_SignInit, C_Sign, C_SignUpdate, C_SignFinal,
        C_SignRecoverInit, C_SignRecover, C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal,
        C_VerifyRecoverInit, C_VerifyRecover, C_DigestEncryptUpdate, C_DecryptDigestUpdate, C_SignEncryptUpdate,
        C_DecryptVerifyUpdate, C_GenerateKey, C_GenerateKeyPair, C_WrapKey, C_UnwrapKey, C_DeriveKey,
        C_SeedRandom, C_GenerateRandom, C_GetFunctionStatus, C_CancelFunction, C_WaitForSlotEvent,
    };
    Call call("C_GetFunctionList");
    // Only scripted() is asked, because Cryptoki lets a caller fetch this list before
    // C_Initialize; that is how it finds C_Initialize.
    if (auto rv = call.scripted())
        return call.done(*rv);
    if (ppFunctionList == nullptr)
        return call.done(CKR_ARGUMENTS_BAD);
    // Set on each call, so a version chosen by a test takes effect at the next C_GetFunctionList.
    // There is one table, so pointers handed out earlier then show the new version too.
    table.version = state().functionListVersion;
    *ppFunctionList = &table;
    return call.done(CKR_OK);
}

// ---- Control exports -----------------------------------------------------------------------

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

// Returns to the defaults: uninitialised, without slots, objects, sessions, scripts or log, and
// with handles counting from 1 again. Handles kept from before may therefore name new objects
// afterwards.
extern "C" void fakep11_reset(void)
{
    Guard guard(stateMutex);
    state() = State();
}

extern "C" void fakep11_setCryptokiVersion(CK_BYTE major, CK_BYTE minor)
{
    Guard guard(stateMutex);
    state().cryptokiVersion = {major, minor};
}

extern "C" void fakep11_setManufacturerID(const char* text)
{
    Guard guard(stateMutex);
    state().manufacturerID = text == nullptr ? "" : text;
}

extern "C" void fakep11_setLibraryDescription(const char* text)
{
    Guard guard(stateMutex);
    state().libraryDescription = text == nullptr ? "" : text;
}

extern "C" void fakep11_setLibraryVersion(CK_BYTE major, CK_BYTE minor)
{
    Guard guard(stateMutex);
    state().libraryVersion = {major, minor};
}

extern "C" void fakep11_setFunctionListVersion(CK_BYTE major, CK_BYTE minor)
{
    Guard guard(stateMutex);
    state().functionListVersion = {major, minor};
}

// Adds a slot with a default token, or replaces the one with the same id. Replacing also resets
// its token's label, PINs and counters, but objects stored under that id stay.
extern "C" int fakep11_addSlot(CK_SLOT_ID id, const char* description, CK_FLAGS flags)
{
    Guard guard(stateMutex);
    Slot slot;
    slot.id = id;
    slot.description = description == nullptr ? "" : description;
    slot.flags = flags;
    if (Slot* existing = findSlot(id)) {
        // Sessions go first, so none opened on the old token lives on against the new one. This
        // does not move the slots, so `existing` remains good for the assignment.
        closeSlotSessions(id);
        *existing = slot;
    } else {
        state().slots.push_back(slot);
    }
    return 0;
}

extern "C" int fakep11_setSlotFlags(CK_SLOT_ID id, CK_FLAGS flags)
{
    Guard guard(stateMutex);
    Slot* slot = findSlot(id);
    if (slot == nullptr)
        return -1;
    slot->flags = flags;
    // Taking the token out ends its sessions, and with the last of them the login, as pulling a
    // card would. Changes that keep CKF_TOKEN_PRESENT leave the sessions open.
    if ((flags & CKF_TOKEN_PRESENT) == 0)
        closeSlotSessions(id);
    return 0;
}

extern "C" void fakep11_setSlotListLeavesCount(int on)
{
    Guard guard(stateMutex);
    state().slotListLeavesCount = on != 0;
}

// Replaces label, all token flags and the PIN length limits; PINs, tries and login stay. The flags
// are taken as given, PIN state included, and hold until updatePinFlags next runs and derives
// those three from the counter.
extern "C" int fakep11_setToken(CK_SLOT_ID id, const char* label, CK_FLAGS flags, CK_ULONG minPinLen,
                                CK_ULONG maxPinLen)
{
    Guard guard(stateMutex);
    Slot* slot = findSlot(id);
    if (slot == nullptr)
        return -1;
    slot->token.label = label == nullptr ? "" : label;
    slot->token.flags = flags;
    slot->token.minPinLen = minPinLen;
    slot->token.maxPinLen = maxPinLen;
    return 0;
}

// Overwrites the whole flag word and does not touch the retry counter. A test can so show a locked
// PIN with tries left, and C_Login will honour the flag.
extern "C" int fakep11_setTokenFlags(CK_SLOT_ID id, CK_FLAGS flags)
{
    Guard guard(stateMutex);
    Slot* slot = findSlot(id);
    if (slot == nullptr)
        return -1;
    slot->token.flags = flags;
    return 0;
}

// An unknown slot gives 0, the same as a token without flags.
extern "C" CK_FLAGS fakep11_getTokenFlags(CK_SLOT_ID id)
{
    Guard guard(stateMutex);
    const Slot* slot = findSlot(id);
    return slot == nullptr ? 0 : slot->token.flags;
}

// A null argument leaves that PIN as it is. The token's length limits are not applied, and the
// tries and PIN flags do not change.
extern "C" int fakep11_setPins(CK_SLOT_ID id, const char* userPin, const char* soPin)
{
    Guard guard(stateMutex);
    Slot* slot = findSlot(id);
    if (slot == nullptr)
        return -1;
    if (userPin != nullptr)
        slot->token.userPin = userPin;
    if (soPin != nullptr)
        slot->token.soPin = soPin;
    return 0;
}

// Sets both the limit and the tries left, so the counter starts full. With 1 the token shows
// FINAL_TRY at once, with 0 it is LOCKED.
extern "C" int fakep11_setPinTries(CK_SLOT_ID id, int tries)
{
    Guard guard(stateMutex);
    Slot* slot = findSlot(id);
    if (slot == nullptr)
        return -1;
    slot->token.maxTries = tries;
    slot->token.userTries = tries;
    updatePinFlags(slot->token);
    return 0;
}

// Answers 1 for equal, 0 for different or a null pin, and -1 for an unknown slot, so a caller must
// not take every non-zero result as a match.
extern "C" int fakep11_userPinEquals(CK_SLOT_ID id, const char* pin)
{
    Guard guard(stateMutex);
    const Slot* slot = findSlot(id);
    if (slot == nullptr)
        return -1;
    return pin != nullptr && slot->token.userPin == pin ? 1 : 0;
}

// Shared by tests and C_CreateObject; unlike the latter it needs neither a session nor an
// initialised module. An unknown slot gives 0, the invalid handle. Values are copied, and if a
// type occurs twice the later value wins.
extern "C" CK_OBJECT_HANDLE fakep11_addObject(CK_SLOT_ID slot, const CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    Guard guard(stateMutex);
    if (findSlot(slot) == nullptr)
        return 0;
    Object object;
    object.slot = slot;
    for (CK_ULONG i = 0; attributes != nullptr && i < count; ++i) {
        const auto* value = static_cast<const CK_BYTE*>(attributes[i].pValue);
        object.attributes[attributes[i].type] =
            value == nullptr ? Bytes() : Bytes(value, value + attributes[i].ulValueLen);
    }
    const CK_OBJECT_HANDLE handle = state().nextObject++;
    state().objects[handle] = object;
    return handle;
}

// Works past all session rules. A null value stores an empty attribute and ignores the length; a
// sensitive mark on the type stays in force.
extern "C" int fakep11_setAttribute(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type, const void* value,
                                    CK_ULONG length)
{
    Guard guard(stateMutex);
    Object* object = findObject(handle);
    if (object == nullptr)
        return -1;
    const auto* bytes = static_cast<const CK_BYTE*>(value);
    object->attributes[type] = bytes == nullptr ? Bytes() : Bytes(bytes, bytes + length);
    return 0;
}

// From here on C_GetAttributeValue refuses this type, while searches by C_FindObjectsInit still
// compare its value.
extern "C" int fakep11_setAttributeSensitive(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type)
{
    Guard guard(stateMutex);
    Object* object = findObject(handle);
    if (object == nullptr)
        return -1;
    object->sensitive.insert(type);
    return 0;
}

// Takes the object away without a session or a visibility check, so a test can make a key vanish
// in the middle of an operation.
extern "C" int fakep11_removeObject(CK_OBJECT_HANDLE handle)
{
    Guard guard(stateMutex);
    return state().objects.erase(handle) == 1 ? 0 : -1;
}

// Sets the script for one function by its exact Cryptoki name and replaces an earlier one with
// whatever counts it had left. A negative skip counts as 0, a negative times lasts until it is
// cleared, and times 0 leaves the function to answer normally.
extern "C" void fakep11_scriptResult(const char* function, int skip, int times, CK_RV rv)
{
    Guard guard(stateMutex);
    if (function == nullptr)
        return;
    Script script;
    script.skip = skip < 0 ? 0 : skip;
    script.times = times;
    script.rv = rv;
    state().scripts[function] = script;
}

extern "C" void fakep11_clearResult(const char* function)
{
    Guard guard(stateMutex);
    if (function != nullptr)
        state().scripts.erase(function);
}

// Takes effect for C_SignInit, C_DecryptInit, C_Sign and C_Decrypt, the functions that look at a
// key's bound results. It has no count and stays with the object.
extern "C" int fakep11_setKeyResult(CK_OBJECT_HANDLE key, const char* function, CK_RV rv)
{
    Guard guard(stateMutex);
    Object* object = findObject(key);
    if (object == nullptr || function == nullptr)
        return -1;
    object->keyResults[function] = rv;
    return 0;
}

// Read by deliver, thus for C_Sign and C_Decrypt. A length of 0 turns the override off again.
extern "C" void fakep11_setReportedLength(const char* function, CK_ULONG length)
{
    Guard guard(stateMutex);
    if (function != nullptr)
        state().reportedLengths[function] = length;
}

extern "C" unsigned long fakep11_callCount(const char* function)
{
    Guard guard(stateMutex);
    if (function == nullptr)
        return 0;
    auto it = state().counts.find(function);
    return it == state().counts.end() ? 0 : it->second;
}

// Returns the full length of the log without the terminating zero, whatever fits. A first call
// with a null buffer that returns 300 asks for 301 bytes; a smaller buffer gets the start of the
// log, still terminated.
extern "C" size_t fakep11_callLog(char* buffer, size_t size)
{
    Guard guard(stateMutex);
    const std::string& log = state().log;
    if (buffer != nullptr && size > 0) {
        const std::size_t n = std::min(size - 1, log.size());
        std::memcpy(buffer, log.data(), n);
        buffer[n] = '\0';
    }
    return log.size();
}

// Clears the log and the counts together. Scripts, with the calls they have left, and the recorded
// PIN pointers stay.
extern "C" void fakep11_clearLog(void)
{
    Guard guard(stateMutex);
    state().log.clear();
    state().counts.clear();
}

// The address is for comparing, not for reading: the caller's buffer may be gone by now. Null
// comes back for an unknown function or index, and also when the PIN argument itself was null.
extern "C" const void* fakep11_pinPointer(const char* function, int index)
{
    Guard guard(stateMutex);
    if (function == nullptr || index < 0)
        return nullptr;
    auto it = state().pinPointers.find(function);
    if (it == state().pinPointers.end() || static_cast<std::size_t>(index) >= it->second.size())
        return nullptr;
    return it->second[static_cast<std::size_t>(index)];
}

extern "C" int fakep11_isInitialized(void)
{
    Guard guard(stateMutex);
    return state().initialized ? 1 : 0;
}

// Counts sessions over all slots together.
extern "C" int fakep11_sessionCount(void)
{
    Guard guard(stateMutex);
    return static_cast<int>(state().sessions.size());
}

// Gives -2 for an unknown slot and -1 when nobody is logged in; otherwise the user type, where
// CKU_SO is 0 and so must not be read as "nobody".
extern "C" long fakep11_loginState(CK_SLOT_ID id)
{
    Guard guard(stateMutex);
    const Slot* slot = findSlot(id);
    return slot == nullptr ? -2 : slot->token.loggedIn;
}
