/*
 * Reads and writes the login history file of fixed 208-byte entries and keeps the passwords apart
 * from it in the keyring. Reading decodes either file format, deciphering the passwords of an old
 * one; writing always produces the current format with every password field zeroed. CLoginHistory
 * does each read-then-write of the file under one process-wide mutex while the keyring is asked
 * only outside it: Load reads, fills passwords from the keyring and rewrites a file still holding
 * passwords; Save and Delete rebuild the list from the file on disk and write it back.
 * MergeLoadedHistory combines a list the window changed meanwhile with one that Load returned.
 */
#include "catalog/LoginHistory.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "catalog/CatalogCodec.h"
#include "config/ConfigFile.h"
#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "platform/fs.h"
#include "platform/keyring.h"

using namespace lecodec;

// Field offsets: account 16 bytes at 0, nickname 64 at 16, password 32 at 80, avatar 96 at 112,
// together 208 bytes; PutText zero-fills what a text leaves of its field.
void EncodeHistoryEntry(const HistoryEntry& e, unsigned char* out) {
    PutText(out + 0, e.account);
    PutText(out + 16, e.nickname);
    PutText(out + 80, FixedText<32>(e.password));
    PutText(out + 112, e.avatar);
}

// Each field is read up to its first zero byte or its full width, so a text that fills its field
// has no terminating zero.
HistoryEntry DecodeHistoryEntry(const unsigned char* in) {
    HistoryEntry e;
    e.account = GetText<16>(in + 0);
    e.nickname = GetText<64>(in + 16);
    e.password = GetText<32>(in + 80).str();
    e.avatar = GetText<96>(in + 112);
    return e;
}

// Only whole 16-byte blocks are deciphered: a 40-byte cipher uses its first 32 bytes, and one
// under 16 bytes gives an empty password.
std::string DecipherHistoryPassword(const std::string& cipher, const std::string& key) {
    std::size_t whole = cipher.size() / 16 * 16;
    if (whole == 0 || key.empty()) return {};
    unsigned char keyBytes[16] = {};
    // The key is cut to its first 16 bytes; a shorter one is padded with zero bytes.
    std::memcpy(keyBytes, key.data(), std::min<std::size_t>(key.size(), 16));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr) != 1) return {};
    // Padding is off because the file's blocks carry none; each block is deciphered on its own.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One block of room beyond the input, as the cipher update may be given room for one block
    // more than it writes.
    std::string plain(whole + 16, '\0');
    int n = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &n,
                          reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(whole)) != 1)
        return {};
    plain.resize(static_cast<std::size_t>(n));
    // The plain text is cut at its first zero byte, dropping the zero fill of the last block.
    return plain.substr(0, ::strnlen(plain.c_str(), plain.size()));
}

bool DecodeHistoryFile(const std::string& bytes, const std::string& key, std::vector<HistoryEntry>* out, int* format) {
    // The 4-byte format plus the trailing byte leave no room for an entry in 10 bytes or less.
    if (bytes.size() <= 10) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    int version = GetInt32(p);
    if (format) *format = version;
    if (version != kHistoryFormatEnciphered && version != kHistoryFormatCurrent) return false;
    // Header and trailing byte never make a whole entry, so the size alone gives the count.
    std::size_t count = bytes.size() / kHistoryEntryBytes;
    std::vector<HistoryEntry> entries;
    // A file of three entries has 4 + 3 * 208 + 1 = 629 bytes and 629 / 208 = 3; the break below
    // stops at any count the bytes cannot hold.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t offset = 4 + i * kHistoryEntryBytes;
        if (offset + kHistoryEntryBytes > bytes.size()) break;
        HistoryEntry e = DecodeHistoryEntry(p + offset);
        // Entries with an empty account or the account "0" are skipped, the same rule Encode and
        // Save apply.
        if (e.account.empty() || e.account.str() == "0") continue;
        // Only format 3 passwords are deciphered; in format 4 the field's text is taken as it is,
        // which Load then treats as a password still in the file.
        if (version == kHistoryFormatEnciphered && !e.password.empty()) {
            // The field's text up to its first zero byte is the cipher.
            std::string cipher(reinterpret_cast<const char*>(p + offset + 80),
                               ::strnlen(reinterpret_cast<const char*>(p + offset + 80), 32));
            e.password = DecipherHistoryPassword(cipher, key);
        }
        bool seen =
            std::any_of(entries.begin(), entries.end(), [&](const HistoryEntry& h) { return h.account == e.account; });
        // The first entry of an account wins, so the most recent one, stored first, is kept.
        if (!seen) entries.push_back(e);
    }
    // On any false return out is left untouched.
    if (out) *out = std::move(entries);
    return true;
}

std::string EncodeHistoryFile(const std::vector<HistoryEntry>& entries) {
    // Room is sized from all entries plus 5 bytes of format and trailing byte, even when fewer are
    // written; 15 entries give 15 * 208 + 5 bytes with 11 filled, and the zero-filled rest decodes
    // as entries without account, which readers skip.
    std::string bytes(entries.size() * kHistoryEntryBytes + 5, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&bytes[0]);
    PutInt32(p, kHistoryFormatCurrent);
    std::size_t written = 0;
    for (const HistoryEntry& e : entries) {
        // At most kHistoryMaxWritten entries are stored, the first ones of the list.
        if (written == kHistoryMaxWritten) break;
        if (e.account.empty() || e.account.str() == "0") continue;
        HistoryEntry stored = e;
        stored.password.clear();  // passwords belong in the keyring
        EncodeHistoryEntry(stored, p + 4 + written * kHistoryEntryBytes);
        ++written;
    }
    return bytes;
}

namespace {

// Every reader-then-writer of a history file in the process goes through this lock, so a write is always based
// on what the last write left. The keyring is never asked while it is held: it may take seconds to answer.
std::mutex& HistoryFileLock() {
    static std::mutex lock;
    return lock;
}

// Accounts compare as their fixed 16-byte texts, so two logins differing only past 16 bytes count
// as one account.
bool SameAccount(const HistoryEntry& a, const HistoryEntry& b) { return a.account == b.account; }

// The pointer is into entries and stays valid only while that vector is not changed.
const HistoryEntry* FindAccount(const std::vector<HistoryEntry>& entries, const HistoryEntry& wanted) {
    for (const HistoryEntry& e : entries)
        if (SameAccount(e, wanted)) return &e;
    return nullptr;
}

}  // namespace

// The order of current is kept; e.g. current [A, B(no password)] with loaded [B(pw), C] gives [A,
// B(pw), C].
std::vector<HistoryEntry> MergeLoadedHistory(const std::vector<HistoryEntry>& current,
                                             const std::vector<HistoryEntry>& loaded) {
    std::vector<HistoryEntry> merged = current;
    for (HistoryEntry& e : merged) {
        const HistoryEntry* read = FindAccount(loaded, e);
        if (read && e.password.empty()) e.password = read->password;
    }
    for (const HistoryEntry& e : loaded)
        if (!FindAccount(merged, e)) merged.push_back(e);
    return merged;
}

CLoginHistory::CLoginHistory(std::string path, std::string key, std::shared_ptr<platform::Keyring> keyring)
    : path_(std::move(path)), key_(std::move(key)), keyring_(std::move(keyring)) {}

// Asked on every use, so a keyring that becomes unavailable is noticed at the next call.
bool CLoginHistory::KeyringUp() { return keyring_ && keyring_->Available(); }

// Every caller holds HistoryFileLock around this read; a missing file and an unknown format both
// give false.
bool CLoginHistory::ReadDisk(std::vector<HistoryEntry>* entries, int* format) {
    std::string bytes;
    return platform::ReadFile(path_, bytes) && DecodeHistoryFile(bytes, key_, entries, format);
}

bool CLoginHistory::Load(std::vector<HistoryEntry>* entries) {
    std::vector<HistoryEntry> loaded;
    int format = 0;
    bool read = false;
    {
        std::lock_guard<std::mutex> lock(HistoryFileLock());
        // The lock covers only the read; the keyring calls below may take seconds and run without
        // it.
        read = ReadDisk(&loaded, &format);
    }
    if (!read) {
        if (entries) entries->clear();
        return false;
    }
    // Decided from the first read: an old format, or any password text, means the file still
    // carries passwords.
    bool passwordsInFile =
        format == kHistoryFormatEnciphered ||
        std::any_of(loaded.begin(), loaded.end(), [](const HistoryEntry& e) { return !e.password.empty(); });
    bool keyring = KeyringUp();
    // Passwords found in the file move into the keyring; entries without one get theirs from the
    // keyring when it holds it.
    for (HistoryEntry& e : loaded) {
        if (!e.password.empty()) {
            if (keyring) keyring_->Store(e.account.str(), e.password);
        } else if (keyring) {
            std::string secret;
            if (keyring_->Lookup(e.account.str(), &secret)) e.password = secret;
        }
    }
    // A file that still carries passwords is written once more without them: the file as it is now, since a
    // save may have added an account while the keyring was being asked.
    if (passwordsInFile) {
        std::lock_guard<std::mutex> lock(HistoryFileLock());
        std::vector<HistoryEntry> onDisk;
        int nowFormat = 0;
        // The file is read again under the lock because a Save may have rewritten it while the
        // keyring was asked; if it no longer holds passwords nothing is written.
        if (ReadDisk(&onDisk, &nowFormat)) {
            bool stillThere =
                nowFormat == kHistoryFormatEnciphered ||
                std::any_of(onDisk.begin(), onDisk.end(), [](const HistoryEntry& e) { return !e.password.empty(); });
            // Write goes through EncodeHistoryFile, which clears every password, so the deciphered
            // onDisk list can be passed as it is.
            if (stillThere) Write(onDisk);
        }
    }
    // The caller gets the loaded list with its keyring passwords even when the rewrite above
    // failed.
    if (entries) *entries = loaded;
    LogPrint("load login info.....");
    return true;
}

// Write takes no lock itself; Load, Save and Delete call it with HistoryFileLock held.
bool CLoginHistory::Write(const std::vector<HistoryEntry>& entries) {
    platform::CreateDirectories(platform::DirName(path_));
    // Accounts, nicknames and avatars: for the user's eyes only.
    return platform::WritePrivateFileAtomic(path_, EncodeHistoryFile(entries));
}

bool CLoginHistory::Save(std::vector<HistoryEntry>* entries, const std::string& account, const std::string& nickname,
                         const std::string& password, const std::string& avatar) {
    HistoryEntry entry;
    entry.account.Set(account);
    entry.nickname.Set(nickname);
    entry.avatar.Set(avatar);
    // Accounts that readers would skip are refused before the file is touched.
    if (entry.account.empty() || entry.account.str() == "0") return false;
    // The password stays in memory only when the keyring accepted it; without a keyring the entry
    // is saved without password.
    if (!password.empty() && KeyringUp() && keyring_->Store(entry.account.str(), password)) entry.password = password;
    std::lock_guard<std::mutex> lock(HistoryFileLock());
    // The file decides which accounts there are (the list in memory may not have been read yet); the list in
    // memory adds the passwords it knows. An unreadable file leaves the list in memory to go by.
    std::vector<HistoryEntry> onDisk;
    // With a readable file its list sets which accounts remain; otherwise the list in memory is
    // used.
    const std::vector<HistoryEntry>& base = ReadDisk(&onDisk) ? onDisk : *entries;
    // The saved account goes first, so the list stays most recent first.
    std::vector<HistoryEntry> merged{entry};
    for (const HistoryEntry& e : base) {
        if (SameAccount(e, entry) || FindAccount(merged, e)) continue;
        const HistoryEntry* known = FindAccount(*entries, e);
        // The in-memory copy of an account is preferred because it carries the password the
        // keyring gave; e.g. disk [B, C] with memory [C(pw)] and a save of A gives [A, B, C(pw)].
        merged.push_back(known ? *known : e);
    }
    *entries = std::move(merged);
    // entries already holds the merged list even when the write fails.
    return Write(*entries);
}

bool CLoginHistory::Delete(std::vector<HistoryEntry>* entries, const std::string& account) {
    // The account is taken as the same fixed 16-byte text the entries store, so matching uses the
    // same cut.
    FixedText<16> key(account);
    auto drop = [&](std::vector<HistoryEntry>* list) {
        list->erase(std::remove_if(list->begin(), list->end(), [&](const HistoryEntry& e) { return e.account == key; }),
                    list->end());
    };
    drop(entries);
    // The keyring password goes whether or not the account was in either list.
    if (KeyringUp()) keyring_->Remove(key.str());
    std::lock_guard<std::mutex> lock(HistoryFileLock());
    std::vector<HistoryEntry> onDisk;
    // An unreadable file is replaced by the list in memory without the account.
    if (!ReadDisk(&onDisk)) return Write(*entries);
    drop(&onDisk);
    return Write(onDisk);
}

CLoginHistory DefaultLoginHistory() {
    // An empty key in config falls back to kDefaultHistoryKey.
    std::string key = ReadConfigString(kKeyHistoryKey);
    return CLoginHistory(GetWorkingPaths().programFolder + "/data/history.mbb", key.empty() ? kDefaultHistoryKey : key,
                         platform::SystemKeyring());
}
