#pragma once
// The login history "data/history.mbb": the accounts used before, most recent first, one entry per account.
//
//   offset 0  int32 format: 4 = current (password fields empty), 3 = old (passwords enciphered, AES-128-ECB)
//   offset 4  entries of 208 bytes: account[16], nickname[64], password[32], avatar file name[96]
//   end       one 0 byte
//
// Passwords live in the system keyring, never in the file; without a keyring they are not remembered. An old
// file is read once and written back at once in the current format, without its passwords.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "context/CatalogRecords.h"

namespace platform {
class Keyring;
}

inline constexpr std::size_t kHistoryEntryBytes = 208;
inline constexpr int kHistoryFormatEnciphered = 3;
inline constexpr int kHistoryFormatCurrent = 4;
inline constexpr std::size_t kHistoryMaxWritten = 11;

void EncodeHistoryEntry(const HistoryEntry& entry, unsigned char* out);
HistoryEntry DecodeHistoryEntry(const unsigned char* in);

// The deciphered password of an old file: the whole 16-byte blocks of cipher, up to the first zero byte. Empty
// when not even one block is there.
std::string DecipherHistoryPassword(const std::string& cipher, const std::string& key);

// The entries of a file as they stand (format 3 passwords deciphered with key), skipping entries without an
// account and later duplicates of an account. False for a file of 10 bytes or less or of another format.
bool DecodeHistoryFile(const std::string& bytes, const std::string& key, std::vector<HistoryEntry>* out,
                       int* format = nullptr);
// Format 4 with every password field empty: room for every entry, at most eleven of them written.
std::string EncodeHistoryFile(const std::vector<HistoryEntry>& entries);

// The history as the window should hold it when a load finishes: current (saved to meanwhile) first, its empty
// passwords filled from loaded, then the loaded accounts it lacks.
std::vector<HistoryEntry> MergeLoadedHistory(const std::vector<HistoryEntry>& current,
                                             const std::vector<HistoryEntry>& loaded);

class CLoginHistory {
  public:
    // keyring may be null (no keyring). key deciphers old files.
    CLoginHistory(std::string path, std::string key, std::shared_ptr<platform::Keyring> keyring);

    // Fills entries from the file and their passwords from the keyring; an old file (or one that still holds
    // passwords) is rewritten at once. Logs "load login info.....". False when nothing could be read.
    bool Load(std::vector<HistoryEntry>* entries);
    // After a successful password login: the account moves to the top with the new password and the file is
    // written. The accounts on disk are kept even when entries has not been read yet (it becomes the merged
    // list); passwords entries knows stay with their accounts.
    bool Save(std::vector<HistoryEntry>* entries, const std::string& account, const std::string& nickname,
              const std::string& password, const std::string& avatar);
    // Removes the account's entry (and its password) from entries and from the file, keeping the file's other
    // accounts.
    bool Delete(std::vector<HistoryEntry>* entries, const std::string& account);
    bool Write(const std::vector<HistoryEntry>& entries);

    const std::string& Path() const { return path_; }

  private:
    bool KeyringUp();
    bool ReadDisk(std::vector<HistoryEntry>* entries, int* format = nullptr);
    std::string path_;
    std::string key_;
    std::shared_ptr<platform::Keyring> keyring_;
};

// "%s/data/history.mbb" in the program folder, the key from config.ini, the system keyring.
CLoginHistory DefaultLoginHistory();
