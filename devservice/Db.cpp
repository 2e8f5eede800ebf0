/*
 * Wraps SQLite handles so each is released by a destructor. Stmt prepares, binds, steps and
 * finalizes one statement; Db owns the connection; Transaction brackets writes with BEGIN
 * IMMEDIATE and rolls back unless committed. Errors surface as std::runtime_error carrying
 * SQLite's message.
 */
#include "Db.h"

#include <stdexcept>

namespace lhdev {

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sql prepare: ") + sqlite3_errmsg(db));
    }
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::Bind(int index, int64_t v) {
    sqlite3_bind_int64(stmt_, index, v);
    return *this;
}

Stmt& Stmt::Bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound view may end before Step runs.
    sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::BindBlob(int index, std::string_view v) {
    sqlite3_bind_blob(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}

bool Stmt::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sql step: ") + sqlite3_errmsg(db_));
}

void Stmt::Run() {
    while (Step()) {
    }
}

std::string Stmt::Text(int col) const {
    // Read as a blob so bytes after a NUL are kept; the size is asked after the pointer, and a
    // NULL column gives an empty string.
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
}

Db::~Db() {
    if (db_) sqlite3_close(db_);
}

bool Db::Open(const std::string& path, std::string* error) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error) *error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        return false;
    }
    // Waits up to 2000 ms for another connection's lock before a statement reports SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 2000);
    return true;
}

void Db::Exec(std::string_view sql) {
    char* err = nullptr;
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        throw std::runtime_error("sql exec: " + msg);
    }
}

// IMMEDIATE takes the write lock when the transaction begins rather than at its first write.
Transaction::Transaction(Db& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!done_) {
        // A destructor must not throw, and this one may run during unwinding from a failed
        // request.
        try {
            db_.Exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    done_ = true;
}

}  // namespace lhdev
