// Thin RAII layer over SQLite: every value reaches SQL as a bound parameter, never as text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lhdev {

class Stmt {
  public:
    Stmt(sqlite3* db, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int index, int64_t v);
    Stmt& Bind(int index, int v) { return Bind(index, static_cast<int64_t>(v)); }
    Stmt& Bind(int index, std::string_view v);
    Stmt& Bind(int index, const std::string& v) { return Bind(index, std::string_view(v)); }
    Stmt& Bind(int index, const char* v) { return Bind(index, std::string_view(v)); }
    Stmt& BindBlob(int index, std::string_view v);

    template <typename... Args>
    Stmt& BindAll(Args&&... args) {
        int i = 1;
        (Bind(i++, std::forward<Args>(args)), ...);
        return *this;
    }

    // Advances to the next row; false when done. Throws on an SQL error.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const;
    bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Db {
  public:
    Db() = default;
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool Open(const std::string& path, std::string* error);
    void Exec(std::string_view sql);  // for fixed schema text only
    int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    int Changes() const { return sqlite3_changes(db_); }
    sqlite3* Handle() const { return db_; }

    template <typename... Args>
    void Run(std::string_view sql, Args&&... args) {
        Stmt s(db_, sql);
        s.BindAll(std::forward<Args>(args)...);
        s.Run();
    }
    // First column of the first row, or `fallback` when there is no row.
    template <typename... Args>
    int64_t ScalarInt(int64_t fallback, std::string_view sql, Args&&... args) {
        Stmt s(db_, sql);
        s.BindAll(std::forward<Args>(args)...);
        return s.Step() ? s.Int(0) : fallback;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Rolls back unless Commit() was called, so a refused request leaves no trace in the data.
class Transaction {
  public:
    explicit Transaction(Db& db);
    ~Transaction();
    void Commit();

  private:
    Db& db_;
    bool done_ = false;
};

}  // namespace lhdev
