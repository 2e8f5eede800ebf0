// The login history file and where its passwords go.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "catalog/CatalogCodec.h"
#include "catalog/LoginHistory.h"
#include "config/ConfigFile.h"
#include "platform/fs.h"
#include "platform/keyring.h"
#include "support/TestFiles.h"

namespace {

// Keeps secrets in a public map so tests can check what was stored or removed. Remove reports
// whether the account was there.
class MemoryKeyring : public platform::Keyring {
  public:
    bool Available() override { return true; }
    bool Store(const std::string& account, const std::string& secret) override {
        secrets[account] = secret;
        return true;
    }
    bool Lookup(const std::string& account, std::string* secret) override {
        auto it = secrets.find(account);
        if (it == secrets.end()) return false;
        *secret = it->second;
        return true;
    }
    bool Remove(const std::string& account) override { return secrets.erase(account) != 0; }
    std::map<std::string, std::string> secrets;
};

// Reports itself unavailable and fails every call, standing in for a system that has nowhere to
// keep passwords.
class NoKeyring : public platform::Keyring {
  public:
    bool Available() override { return false; }
    bool Store(const std::string&, const std::string&) override { return false; }
    bool Lookup(const std::string&, std::string*) override { return false; }
    bool Remove(const std::string&) override { return false; }
};

// Enciphers with AES-128 in ECB mode and OpenSSL padding turned off. The text is zero-padded to
// the next multiple of 16, always adding at least one byte: a 16-byte password gives 32 bytes and
// a 40-byte one gives 48. Only the first 16 bytes of key are used, so key must hold at least that
// many. No final call is made because the input is already whole blocks.
std::string Encipher(const std::string& plain, const std::string& key) {
    std::string padded = plain;
    padded.resize((plain.size() / 16 + 1) * 16, '\0');
    unsigned char k[16] = {};
    std::memcpy(k, key.data(), 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, k, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(padded.size() + 16, '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n,
                      reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// An old-format file; each password is enciphered (one whose cipher holds a zero byte is skipped by the caller).
std::string OldFile(const std::vector<std::pair<std::string, std::string>>& accounts, const std::string& key) {
    // 4 bytes of format, one fixed entry per account and a closing byte. Each entry has the
    // account at 0, the cipher at 80 and the avatar at 112.
    std::string bytes(4 + accounts.size() * kHistoryEntryBytes + 1, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&bytes[0]);
    lecodec::PutInt32(p, kHistoryFormatEnciphered);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        unsigned char* e = p + 4 + i * kHistoryEntryBytes;
        std::memcpy(e, accounts[i].first.data(), accounts[i].first.size());
        std::string cipher = Encipher(accounts[i].second, key);
        // The old password field is 32 bytes, so the cipher of a password of 16 bytes or more is
        // cut to its first two blocks.
        std::memcpy(e + 80, cipher.data(), std::min<std::size_t>(cipher.size(), 32));
        std::memcpy(e + 112, "a.png", 5);
    }
    return bytes;
}

}  // namespace

TEST(LoginHistory, TwelveAccountsKeepTheElevenMostRecentAndReLoginMovesToTheTop) {
    TempDir dir;
    auto keyring = std::make_shared<MemoryKeyring>();
    // The data folder does not exist yet, so Save has to create it.
    CLoginHistory history(dir / "data/history.mbb", kDefaultHistoryKey, keyring);
    std::vector<HistoryEntry> entries;
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(history.Save(&entries, "user" + std::to_string(i), "nick", "pw" + std::to_string(i), "a.png"));
    std::string bytes = ReadAll(dir / "data/history.mbb");
    // 4 header bytes, twelve entry slots and a closing byte, even though only eleven accounts are
    // kept.
    ASSERT_EQ(bytes.size(), 12 * kHistoryEntryBytes + 5) << "room for twelve";
    std::vector<HistoryEntry> loaded;
    ASSERT_TRUE(history.Load(&loaded));
    ASSERT_EQ(loaded.size(), 11u) << "the last slot stays zero";
    EXPECT_EQ(loaded[0].account.str(), "user12");
    // user1, the oldest of the twelve, has been dropped; the list runs newest first.
    EXPECT_EQ(loaded[10].account.str(), "user2");
    EXPECT_EQ(loaded[0].password, "pw12") << "from the keyring";
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(bytes[4 + i * kHistoryEntryBytes + 80], '\0') << "no password in the file";

    // Saving an account that is already listed moves it to the top, replaces its password and
    // avatar, and keeps the count at 11 with no second copy.
    ASSERT_TRUE(history.Save(&loaded, "user5", "nick5", "newpw", "b.png"));
    std::vector<HistoryEntry> again;
    ASSERT_TRUE(history.Load(&again));
    EXPECT_EQ(again[0].account.str(), "user5");
    EXPECT_EQ(again[0].password, "newpw");
    EXPECT_EQ(again[0].avatar.str(), "b.png");
    EXPECT_EQ(again.size(), 11u);
    EXPECT_EQ(
        std::count_if(again.begin(), again.end(), [](const HistoryEntry& e) { return e.account.str() == "user5"; }), 1);

    // Delete removes the account from both the file and the keyring.
    ASSERT_TRUE(history.Delete(&again, "user5"));
    ASSERT_TRUE(history.Load(&loaded));
    EXPECT_EQ(loaded.size(), 10u);
    EXPECT_EQ(keyring->secrets.count("user5"), 0u);
}

TEST(LoginHistory, OldFileIsReadOnceAndRewrittenWithoutPasswords) {
    TempDir dir;
    std::string key = kDefaultHistoryKey;
    // Passwords whose cipher has no zero byte (the field is read as a text).
    std::vector<std::pair<std::string, std::string>> accounts;
    // The old password field is read as zero-terminated text, so the loop tries up to 100
    // passwords and keeps the first two whose cipher has no zero byte.
    for (int i = 0; accounts.size() < 2 && i < 100; ++i) {
        std::string pw = "secret" + std::to_string(i);
        std::string cipher = Encipher(pw, key);
        if (cipher.find('\0') == std::string::npos) accounts.push_back({"acct" + std::to_string(i), pw});
    }
    ASSERT_EQ(accounts.size(), 2u);
    WriteFile(dir / "history.mbb", OldFile(accounts, key));
    auto keyring = std::make_shared<MemoryKeyring>();
    CLoginHistory history(dir / "history.mbb", key, keyring);
    std::vector<HistoryEntry> entries;
    // Loading an enciphered file deciphers each password, moves it to the keyring and rewrites the
    // file in the current format.
    ASSERT_TRUE(history.Load(&entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].password, accounts[0].second);
    EXPECT_EQ(keyring->secrets[accounts[1].first], accounts[1].second);

    std::string rewritten = ReadAll(dir / "history.mbb");
    EXPECT_EQ(lecodec::GetInt32(reinterpret_cast<const unsigned char*>(rewritten.data())), kHistoryFormatCurrent);
    EXPECT_EQ(rewritten.find(accounts[0].second), std::string::npos);
    // The password field of the first entry of the rewritten file is zero.
    EXPECT_EQ(rewritten[4 + 80], '\0');
}

TEST(LoginHistory, WithoutAKeyringPasswordsAreNotRemembered) {
    TempDir dir;
    CLoginHistory history(dir / "history.mbb", kDefaultHistoryKey, std::make_shared<NoKeyring>());
    std::vector<HistoryEntry> entries;
    // Save succeeds without a keyring, but the entry keeps no password and the file holds none.
    ASSERT_TRUE(history.Save(&entries, "bob", "Bob", "lantern", ""));
    EXPECT_TRUE(entries[0].password.empty());
    EXPECT_EQ(ReadAll(dir / "history.mbb").find("lantern"), std::string::npos);
    // A history with no keyring at all still reads the accounts.
    CLoginHistory none(dir / "history.mbb", kDefaultHistoryKey, nullptr);
    ASSERT_TRUE(none.Load(&entries));
    EXPECT_EQ(entries[0].account.str(), "bob");
}

TEST(LoginHistory, BadFilesAndEntries) {
    TempDir dir;
    CLoginHistory history(dir / "history.mbb", kDefaultHistoryKey, nullptr);
    // entries starts with one element, so the check below shows that a failed load clears the
    // list.
    std::vector<HistoryEntry> entries(1);
    EXPECT_FALSE(history.Load(&entries)) << "missing file";
    EXPECT_TRUE(entries.empty());
    WriteFile(dir / "history.mbb", std::string(10, '\x04'));
    EXPECT_FALSE(history.Load(&entries));
    std::string other = EncodeHistoryFile({});
    // The format is little-endian, so setting byte 0 to 5 makes it format 5. The file is padded to
    // 300 bytes so its size is not what gets it refused.
    other[0] = 5;
    other.resize(300, '\0');
    WriteFile(dir / "history.mbb", other);
    EXPECT_FALSE(history.Load(&entries)) << "unknown format";

    // An entry without account and a repeated account are skipped; account 0 is never written.
    HistoryEntry a, zero, dup;
    a.account.Set("ann");
    zero.account.Set("0");
    dup.account.Set("ann");
    dup.nickname.Set("second");
    std::string bytes = EncodeHistoryFile({a, zero});
    // The slot after "ann" starts with a zero byte: the "0" entry was not written.
    EXPECT_EQ(bytes[4 + kHistoryEntryBytes], '\0');
    // The file is built by hand because EncodeHistoryFile leaves out account "0". The slots hold
    // zero, ann, then ann again with a nickname.
    std::string raw(4 + 3 * kHistoryEntryBytes + 1, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&raw[0]);
    lecodec::PutInt32(p, kHistoryFormatCurrent);
    EncodeHistoryEntry(zero, p + 4);
    EncodeHistoryEntry(a, p + 4 + kHistoryEntryBytes);
    EncodeHistoryEntry(dup, p + 4 + 2 * kHistoryEntryBytes);
    ASSERT_TRUE(DecodeHistoryFile(raw, kDefaultHistoryKey, &entries));
    ASSERT_EQ(entries.size(), 1u);
    // The second "ann" has a nickname and the first does not, so an empty nickname shows that the
    // first entry was the one kept.
    EXPECT_TRUE(entries[0].nickname.empty()) << "the first entry of an account wins";
}

TEST(LoginHistory, DecipheringTakesWholeBlocksOnly) {
    std::string key = kDefaultHistoryKey;
    std::string longPw(40, 'p');
    // 40 bytes encipher to 48; deciphering all of them gives the password back without the zero
    // padding.
    std::string cipher = Encipher(longPw, key);
    EXPECT_EQ(DecipherHistoryPassword(cipher, key), longPw);
    EXPECT_EQ(DecipherHistoryPassword(cipher.substr(0, 32), key), std::string(32, 'p')) << "two whole blocks";
    // 15 bytes make no whole 16-byte block, so nothing is deciphered.
    EXPECT_EQ(DecipherHistoryPassword(cipher.substr(0, 15), key), "") << "less than a block deciphers to nothing";
}

// The file's 32-byte field never limits a remembered password: the keyring holds it whole.
TEST(LoginHistory, LongPasswordsComeBackWhole) {
    // Lengths just below, at and above the 32-byte field, and well beyond it.
    for (std::size_t length : {31u, 32u, 33u, 64u, 200u}) {
        TempDir dir;
        auto keyring = std::make_shared<MemoryKeyring>();
        CLoginHistory history(dir / "history.mbb", kDefaultHistoryKey, keyring);
        std::string password;
        for (std::size_t i = 0; i < length; ++i) password += static_cast<char>('a' + i % 26);
        std::vector<HistoryEntry> entries;
        ASSERT_TRUE(history.Save(&entries, "bob", "Bob", password, ""));
        EXPECT_EQ(entries[0].password, password) << length;
        EXPECT_EQ(keyring->secrets["bob"], password) << length;
        std::vector<HistoryEntry> loaded;
        ASSERT_TRUE(history.Load(&loaded));
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].password, password) << length;
        // Not even the first 8 characters of the password appear in the file.
        EXPECT_EQ(ReadAll(dir / "history.mbb").find(password.substr(0, 8)), std::string::npos) << length;
    }
}

TEST(LoginHistory, TheFileIsTheUsersAloneWhateverWasThereBefore) {
    TempDir dir;
    namespace fs = std::filesystem;
    // open.mbb already exists and is readable by everyone, linked.mbb is a link to another file,
    // and new.mbb does not exist yet.
    WriteFile(dir / "open.mbb", EncodeHistoryFile({}));
    fs::permissions(dir / "open.mbb", fs::perms(0644));
    WriteFile(dir / "victim.txt", "KEEP");
    fs::create_symlink(dir / "victim.txt", dir / "linked.mbb");
    // umask is process-wide, so it is put back after the loop. With it at 0, a file mode of 0600
    // must come from the save itself.
    mode_t saved = umask(0);  // a umask that lets everybody read new files
    for (const char* name : {"new.mbb", "open.mbb", "linked.mbb"}) {
        CLoginHistory history(dir / name, kDefaultHistoryKey, std::make_shared<MemoryKeyring>());
        std::vector<HistoryEntry> entries;
        EXPECT_TRUE(history.Save(&entries, "bob", "Bob", "lantern", "")) << name;
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::all, fs::perms(0600)) << name;
    }
    umask(saved);
    // Saving through the link replaced the link and left the file it pointed to unchanged.
    EXPECT_EQ(ReadAll(dir / "victim.txt"), "KEEP");
}

TEST(LoginHistory, TheSystemKeyringAnswersOrIsGivenUpQuickly) {
    auto start = std::chrono::steady_clock::now();
    // Whether or not the system keyring exists, finding out must take less than 3.5 seconds; when
    // it is unavailable, Lookup must fail.
    bool available = platform::SystemKeyring()->Available();
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.5) << (available ? "keyring present" : "no keyring");
    if (!available) {
        std::string secret;
        EXPECT_FALSE(platform::SystemKeyring()->Lookup("x", &secret));
    }
}

namespace {

// Answers the thread that made it at once; every other thread waits in the keyring until Release.
class BlockingKeyring : public platform::Keyring {
  public:
    bool Available() override { return true; }
    bool Store(const std::string& account, const std::string& secret) override {
        Wait();
        std::lock_guard<std::mutex> lock(mutex_);
        secrets_[account] = secret;
        return true;
    }
    bool Lookup(const std::string& account, std::string* secret) override {
        Wait();
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = secrets_.find(account);
        if (it == secrets_.end()) return false;
        *secret = it->second;
        return true;
    }
    bool Remove(const std::string& account) override {
        Wait();
        std::lock_guard<std::mutex> lock(mutex_);
        return secrets_.erase(account) != 0;
    }
    void Put(const std::string& account, const std::string& secret) {
        std::lock_guard<std::mutex> lock(mutex_);
        secrets_[account] = secret;
    }
    // Waits up to 10 seconds for another thread to enter Wait. It returns false on timeout, so the
    // test fails instead of hanging.
    bool WaitUntilBlocked() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return blocked_ > 0; });
    }
    // released_ is never cleared, so once released, every later call from another thread passes
    // straight through.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    // The owner thread returns at once. Any other thread counts itself as blocked, wakes
    // WaitUntilBlocked, and then waits for Release. The wait gives up the mutex, so Put and the
    // owner's calls can still take it meanwhile.
    void Wait() {
        if (std::this_thread::get_id() == owner_) return;
        std::unique_lock<std::mutex> lock(mutex_);
        ++blocked_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    // Set when the keyring is made, which here is on the test's main thread.
    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    int blocked_ = 0;
    bool released_ = false;
    std::map<std::string, std::string> secrets_;
};

std::vector<std::string> AccountsOf(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> accounts;
    for (const HistoryEntry& e : entries) accounts.push_back(e.account.str());
    return accounts;
}

}  // namespace

TEST(LoginHistory, ALoginSavedWhileTheKeyringHoldsTheLoaderKeepsEveryAccount) {
    // The window reads the history on a worker and the keyring does not answer it; meanwhile a login succeeds
    // and is saved from a list that has not been read yet. Old files are rewritten by the loader, current ones
    // are not: both must end with the two accounts on disk and the new one on top.
    for (bool oldFormat : {true, false}) {
        SCOPED_TRACE(oldFormat ? "old file" : "current file");
        TempDir dir;
        const std::string path = dir / "history.mbb";
        auto keyring = std::make_shared<BlockingKeyring>();
        if (oldFormat) {
            WriteFile(path, OldFile({{"10001", "pw-one"}, {"10002", "pw-two"}}, kDefaultHistoryKey));
        } else {
            std::vector<HistoryEntry> two(2);
            two[0].account.Set("10001");
            two[1].account.Set("10002");
            WriteFile(path, EncodeHistoryFile(two));
            keyring->Put("10001", "pw-one");
            keyring->Put("10002", "pw-two");
        }

        std::vector<HistoryEntry> loaded;
        // The loader runs on its own thread, which is not the keyring's owner, so its first
        // keyring call blocks until Release.
        std::thread loader([&] { CLoginHistory(path, kDefaultHistoryKey, keyring).Load(&loaded); });
        // Save must run only once the loader is stuck inside the keyring, part way through its
        // load.
        ASSERT_TRUE(keyring->WaitUntilBlocked());

        std::vector<HistoryEntry> window;  // emptied when the form opened, not read yet
        // This runs on the owner thread, so its keyring calls answer at once. The window list is
        // empty, yet the result holds all three accounts, so Save also keeps the accounts already
        // on disk.
        CLoginHistory(path, kDefaultHistoryKey, keyring).Save(&window, "10003", "new", "pw-three", "");
        EXPECT_EQ((std::vector<std::string>{"10003", "10001", "10002"}), AccountsOf(window));

        // Once released, the loader finishes. For the old format it rewrites the file, and that
        // rewrite must not drop 10003.
        keyring->Release();
        loader.join();

        std::vector<HistoryEntry> onDisk;
        int format = 0;
        ASSERT_TRUE(DecodeHistoryFile(ReadAll(path), kDefaultHistoryKey, &onDisk, &format));
        EXPECT_EQ((std::vector<std::string>{"10003", "10001", "10002"}), AccountsOf(onDisk));
        EXPECT_EQ(kHistoryFormatCurrent, format);
        for (const HistoryEntry& e : onDisk) EXPECT_EQ("", e.password) << e.account.str();

        // What the window holds once the load arrives: the new login first, every password known.
        std::vector<HistoryEntry> shown = MergeLoadedHistory(window, loaded);
        ASSERT_EQ((std::vector<std::string>{"10003", "10001", "10002"}), AccountsOf(shown));
        EXPECT_EQ("pw-three", shown[0].password);
        EXPECT_EQ("pw-one", shown[1].password);
        EXPECT_EQ("pw-two", shown[2].password);

        // A later load from disk sees the same three.
        std::vector<HistoryEntry> again;
        ASSERT_TRUE(CLoginHistory(path, kDefaultHistoryKey, keyring).Load(&again));
        EXPECT_EQ((std::vector<std::string>{"10003", "10001", "10002"}), AccountsOf(again));
    }
}

TEST(LoginHistory, DeleteKeepsTheOtherAccountsOnDisk) {
    TempDir dir;
    const std::string path = dir / "history.mbb";
    auto keyring = std::make_shared<MemoryKeyring>();
    CLoginHistory history(path, kDefaultHistoryKey, keyring);
    std::vector<HistoryEntry> first;
    history.Save(&first, "20001", "a", "x", "");
    history.Save(&first, "20002", "b", "y", "");
    // A window whose list knows only one of them deletes it: the other account stays in the file.
    std::vector<HistoryEntry> partial(1);
    partial[0].account.Set("20002");
    // Delete empties the window's list but keeps 20001 in the file, which the list never held.
    history.Delete(&partial, "20002");
    EXPECT_TRUE(partial.empty());
    std::vector<HistoryEntry> onDisk;
    ASSERT_TRUE(DecodeHistoryFile(ReadAll(path), kDefaultHistoryKey, &onDisk));
    EXPECT_EQ((std::vector<std::string>{"20001"}), AccountsOf(onDisk));
}
