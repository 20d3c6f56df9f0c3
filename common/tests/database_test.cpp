#include "database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "eventlog.h"
#include "pg.h"
#include "pg_schema.h"
#include "pg_server.h"
#include "test_support.h"

namespace orvo {
namespace {

using testing::TempDir;

// A new news database on either back end.
class NewsDb {
 protected:
  void Create(Database::Backend backend) {
    std::string location = dir_.File("news.db");
    if (backend == Database::Backend::kPostgres) {
      ORVO_NEED_POSTGRES(server);
      location = server->NewDatabase();
      ASSERT_FALSE(location.empty());
    }
    std::string why;
    ASSERT_EQ(Database::Open(location, Database::Mode::kCreate, &db_, &why), 0) << why;
    ASSERT_EQ(db_->backend(), backend);
  }

  int64_t AddPair() {
    db_->Exec("INSERT INTO news_config(site_name) VALUES ('Site')");
    db_->Exec("INSERT INTO news_cat(name) VALUES ('World')");
    Statement st(*db_, "INSERT INTO site_cat_rel(is_selected, fk_news_cat, fk_news_config) VALUES (1, ?, ?)");
    st.Bind(1, db_->LastInsertId()).Bind(2, db_->LastInsertId());
    EXPECT_EQ(st.Execute(), 0);
    return db_->LastInsertId();
  }

  int64_t AddItem(int64_t pair, const std::string& url, const std::string& title, const std::string& body) {
    Statement st(*db_,
                 "INSERT INTO newsitem(recvdate, newsdate, fk_site_cat_rel, publication_date, src_url, author, title,"
                 " smalldescr, body) VALUES (?, ?, ?, ?, ?, '', ?, '', ?)");
    st.BindTime(1, std::time(nullptr)).BindTime(2, 0).Bind(3, pair).BindTime(4, 0);
    st.BindText(5, url, kTextColumn).BindText(6, title, kTextColumn).BindText(7, body, kBodyColumn);
    EXPECT_EQ(st.Execute(), 0) << db_->ErrorMessage();
    return db_->LastInsertId();
  }

  TempDir dir_;
  std::unique_ptr<Database> db_;
};

// What only the SQLite file has: its mode, its journal, its LIKE.
class DatabaseTest : public ::testing::Test, public NewsDb {
 protected:
  void SetUp() override { Create(Database::Backend::kSqlite); }
};

// The same statements on both back ends.
class StatementTest : public ::testing::TestWithParam<Database::Backend>, public NewsDb {
 protected:
  void SetUp() override { Create(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Backends, StatementTest,
                         ::testing::Values(Database::Backend::kSqlite, Database::Backend::kPostgres),
                         [](const auto& info) {
                           return info.param == Database::Backend::kSqlite ? std::string("Sqlite")
                                                                           : std::string("Postgres");
                         });

TEST_F(DatabaseTest, CreatedFileIsPrivateAndHoldsTheSchemaInOrder) {
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("news.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Statement cols(*db_, "SELECT name FROM pragma_table_info('newsitem') ORDER BY cid");
  std::string names;
  while (cols.Next()) names += cols.Text(0) + ",";
  EXPECT_EQ(names,
            "id,recvdate,newsdate,fk_site_cat_rel,publication_date,src_url,author,title,smalldescr,body,is_del,"
            "is_read,");
  Statement mode(*db_, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.Next());
  EXPECT_EQ(mode.Text(0), "wal");
}

TEST_F(DatabaseTest, OpeningRefusesMissingAndForeignFiles) {
  std::unique_ptr<Database> other;
  EXPECT_NE(Database::Open(dir_.File("missing.db"), Database::Mode::kExisting, &other), 0);
  EXPECT_NE(Database::Open(dir_.File("news.db"), Database::Mode::kCreate, &other), 0);  // never overwrites
  testing::WriteFile(dir_.File("notes.txt"), "plain text, not a database at all, long enough to have a header");
  EXPECT_EQ(Database::Open(dir_.File("notes.txt"), Database::Mode::kExisting, &other) & 0xFF, SQLITE_NOTADB);
  EXPECT_EQ(Database::Open(dir_.File("news.db"), Database::Mode::kExisting, &other), 0);
}

TEST_P(StatementTest, TextsAreCutToTheirBuffers) {
  int64_t pair = AddPair();
  std::string title(300, 'T');
  std::string body(70000, 'b');
  int64_t id = AddItem(pair, "http://a/1", title, body);
  Statement st(*db_, "SELECT title, body FROM newsitem WHERE id = ?");
  st.Bind(1, id);
  ASSERT_TRUE(st.Next());
  EXPECT_EQ(st.Text(0), std::string(254, 'T'));
  EXPECT_EQ(st.Text(1).size(), 63499u);
}

TEST_P(StatementTest, QuotesAreDataNotSyntax) {
  int64_t pair = AddPair();
  const std::string url = "http://site/it's-a-'quoted'/page?x='1' OR '1'='1";
  AddItem(pair, url, "O'Brien's \"view\"", "body");
  AddItem(pair, "http://site/other", "Other", "body");
  Statement st(*db_, "SELECT title FROM newsitem WHERE src_url = ?");
  st.Bind(1, url);
  ASSERT_TRUE(st.Next());
  EXPECT_EQ(st.Text(0), "O'Brien's \"view\"");
  EXPECT_FALSE(st.Next());
  EXPECT_EQ(st.error(), 0);
}

TEST_F(DatabaseTest, LikeHonoursTheReaderEscapes) {
  int64_t pair = AddPair();
  AddItem(pair, "u1", "t", "Sale: 50%_[A] off");
  AddItem(pair, "u2", "t", "Sale: 50xx a off");
  Statement st(*db_, "SELECT src_url FROM newsitem WHERE body LIKE '%50[%][_][[]a[]]%'");
  std::string found;
  while (st.Next()) found += st.Text(0);
  EXPECT_EQ(st.error(), 0);
  EXPECT_EQ(found, "u1");
}

TEST_P(StatementTest, DeletingAnItemTakesItsImages) {
  int64_t pair = AddPair();
  int64_t keep = AddItem(pair, "u1", "t", "b");
  int64_t gone = AddItem(pair, "u2", "t", "b");
  for (int64_t item : {keep, gone, gone}) {
    Statement st(*db_, "INSERT INTO newsimages(bodypos, image_path, imagetext, fk_newsitem) VALUES (1, 'p', '', ?)");
    st.Bind(1, item);
    ASSERT_EQ(st.Execute(), 0);
  }
  Statement del(*db_, "DELETE FROM newsitem WHERE id = ?");
  del.Bind(1, gone);
  ASSERT_EQ(del.Execute(), 0);
  Statement count(*db_, "SELECT count(*), min(fk_newsitem) FROM newsimages");
  ASSERT_TRUE(count.Next());
  EXPECT_EQ(count.Int(0), 1);
  EXPECT_EQ(count.Int(1), keep);
}

TEST_P(StatementTest, TransactionRollsBackUnlessCommitted) {
  int64_t pair = AddPair();
  {
    Transaction t(*db_);
    ASSERT_EQ(t.status(), 0);
    AddItem(pair, "u1", "t", "b");
  }
  {
    Transaction t(*db_);
    AddItem(pair, "u2", "t", "b");
    ASSERT_EQ(t.Commit(), 0);
  }
  Statement st(*db_, "SELECT src_url FROM newsitem");
  ASSERT_TRUE(st.Next());
  EXPECT_EQ(st.Text(0), "u2");
  EXPECT_FALSE(st.Next());
}

TEST_P(StatementTest, FailuresCarryTheCodeAndKeepGoing) {
  Statement bad(*db_, "SELECT nope FROM newsitem");
  EXPECT_FALSE(bad.Next());
  EXPECT_EQ(bad.error(), SQLITE_ERROR);
  Statement dup(*db_, "INSERT INTO newsimages(fk_newsitem) VALUES (12345)");  // no such item
  EXPECT_EQ(dup.Execute(), SQLITE_CONSTRAINT_FOREIGNKEY);
}

TEST(ProcessDatabaseTest, EmptyPathFailsAndLogsTheCode) {
  TempDir dir;
  ::setenv("ORVO_HOME", dir.path().c_str(), 1);
  SetProcessDatabasePath("");
  int rc = OpenDatabase();
  EXPECT_NE(rc, 0);
  EXPECT_EQ(ProcessDatabase(), nullptr);
  EXPECT_NE(testing::ReadFile(dir.File("orvo_log.txt")).find("Message: Error open DB: " + HexCode(rc) + " \n"),
            std::string::npos);

  std::unique_ptr<Database> created;
  ASSERT_EQ(Database::Open(dir.File("n.db"), Database::Mode::kCreate, &created), 0);
  SetProcessDatabasePath(dir.File("n.db"));
  EXPECT_EQ(OpenDatabase(), 0);
  Database* first = ProcessDatabase();
  EXPECT_EQ(OpenDatabase(), 0);  // already open: the same connection
  EXPECT_EQ(ProcessDatabase(), first);
  CloseDatabase();
  ::unsetenv("ORVO_HOME");
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

// A pattern taken from a column changes from row to row: each row must be
// matched against its own pattern, not one cached from an earlier row.
TEST_F(DatabaseTest, LikeWithPatternsFromRowsMatchesEachRowsOwn) {
  int64_t pair = AddPair();
  AddItem(pair, "%alpha%", "t", "the alpha body");
  AddItem(pair, "%beta%", "t", "the alpha body");
  AddItem(pair, "%gamma[%]%", "t", "gamma% here");
  Statement st(*db_, "SELECT src_url FROM newsitem WHERE body LIKE src_url ORDER BY id");
  std::string found;
  while (st.Next()) found += st.Text(0) + ";";
  EXPECT_EQ(st.error(), 0);
  EXPECT_EQ(found, "%alpha%;%gamma[%]%;");
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

// Placeholders numbered as SQLite numbers them; a ? inside quotes or a
// comment is text.
TEST(PgLayerTest, PlaceholdersAreNumberedOutsideQuotes) {
  struct Case {
    const char* sqlite;
    const char* pg;
    int count;
  } cases[] = {
      {"SELECT ?, ?", "SELECT $1, $2", 2},
      {"x = ?1 AND y = ?2 AND z = ?1", "x = $1 AND y = $2 AND z = $1", 2},
      {"a = ?3 AND b = ?", "a = $3 AND b = $4", 4},
      {"t = 'what?' AND u = ?", "t = 'what?' AND u = $1", 1},
      {"t = 'it''s ?' AND \"od?d\" = ?", "t = 'it''s ?' AND \"od?d\" = $1", 1},
      {"-- why?\nSELECT ? /* and ? */", "-- why?\nSELECT $1 /* and ? */", 1},
      {"SELECT 1", "SELECT 1", 0},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(pg::NumberPlaceholders(c.sqlite, &count), c.pg) << c.sqlite;
    EXPECT_EQ(count, c.count) << c.sqlite;
  }
}

TEST(PgLayerTest, AddressesLoseTheirPasswordForMessages) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"postgresql://ann:s3cr%40t@db.example:5433/news", "postgresql://ann@db.example:5433/news"},
      {"postgres://ann:pw@h/news?sslmode=require", "postgres://ann@h/news?sslmode=require"},
      {"postgresql://h/news?user=ann&password=pw&sslmode=require", "postgresql://h/news?user=ann&sslmode=require"},
      {"postgresql://h/news?password=pw", "postgresql://h/news"},
      {"postgresql:///news?host=/run/pg", "postgresql:///news?host=/run/pg"},
      {"postgresql://ann@h/news", "postgresql://ann@h/news"},
  };
  for (const Case& c : cases) EXPECT_EQ(pg::RedactUrl(c.url), c.shown) << c.url;
  EXPECT_TRUE(pg::IsUrl("postgresql://h/db"));
  EXPECT_TRUE(pg::IsUrl("postgres://h/db"));
  EXPECT_FALSE(pg::IsUrl("/home/ann/news.db"));
}

// Reading a result while other statements use the connection, row by row or
// whole: the rest of the rows must be kept, not lost or mixed up, and a reset
// statement gives them again.
TEST_P(StatementTest, RowsSurviveOtherStatementsInTheirMidst) {
  int64_t pair = AddPair();
  for (int i = 0; i < 50; ++i) AddItem(pair, "u" + std::to_string(i), "t", "b");
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "row by row");
    ASSERT_EQ(db_->Exec("DELETE FROM newsimages"), 0);
    Statement items(*db_, "SELECT id, src_url FROM newsitem ORDER BY id");
    if (whole) items.ReadWhole();
    Statement image(*db_, "INSERT INTO newsimages(bodypos, image_path, fk_newsitem) VALUES (?, ?, ?)");
    int seen = 0;
    while (items.Next()) {
      ASSERT_EQ(items.Text(1), "u" + std::to_string(seen));
      image.Reset();
      image.Bind(1, seen).Bind(2, items.Text(1)).Bind(3, items.Int(0));
      ASSERT_EQ(image.Execute(), 0) << db_->ErrorMessage();
      EXPECT_EQ(db_->Changes(), 1);
      ++seen;
    }
    EXPECT_EQ(items.error(), 0);
    EXPECT_EQ(seen, 50);
    Statement check(*db_, "SELECT count(*), sum(bodypos) FROM newsimages i JOIN newsitem n ON n.id = i.fk_newsitem"
                          " WHERE n.src_url = i.image_path");
    ASSERT_TRUE(check.Next());
    EXPECT_EQ(check.Int(0), 50);
    EXPECT_EQ(check.Int(1), 49 * 50 / 2);
    items.Reset();
    for (seen = 0; items.Next(); ++seen) EXPECT_EQ(items.Text(1), "u" + std::to_string(seen));
    EXPECT_EQ(seen, 50);
  }
  // A whole read that fails says so, as a row-by-row one does.
  Statement bad(*db_, "SELECT 1 / (id - id) FROM newsitem");
  bad.ReadWhole();
  if (GetParam() == Database::Backend::kPostgres) {
    EXPECT_FALSE(bad.Next());
    EXPECT_NE(bad.error(), 0);
    EXPECT_NE(db_->ErrorMessage().find("division by zero"), std::string::npos) << db_->ErrorMessage();
  }
}

TEST_P(StatementTest, InsertIdsChangesNullsAndTimesReadBack) {
  int64_t pair = AddPair();
  int64_t first = AddItem(pair, "u1", "t", "b");
  int64_t second = AddItem(pair, "u2", "t", "b");
  EXPECT_EQ(second, first + 1);
  Statement upd(*db_, "UPDATE newsitem SET is_read = ?1, newsdate = ?2 WHERE fk_site_cat_rel = ?3 AND is_read <> ?1");
  upd.Bind(1, 1).BindNull(2).Bind(3, pair);
  ASSERT_EQ(upd.Execute(), 0);
  EXPECT_EQ(db_->Changes(), 2);
  const std::time_t when = 1700000000;
  Statement put(*db_, "UPDATE newsitem SET publication_date = ? WHERE id = ?");
  put.BindTime(1, when).Bind(2, second);
  ASSERT_EQ(put.Execute(), 0);
  Statement get(*db_, "SELECT newsdate, publication_date, is_read FROM newsitem WHERE id = ?");
  get.Bind(1, second);
  ASSERT_TRUE(get.Next());
  EXPECT_TRUE(get.IsNull(0));
  EXPECT_FALSE(get.Time(0));
  EXPECT_EQ(get.Time(1), when);
  EXPECT_EQ(get.Int(2), 1);
  // Run again with other values after Reset.
  get.Reset();
  get.Bind(1, first);
  ASSERT_TRUE(get.Next());
  EXPECT_EQ(get.Time(1), std::time_t{0});
  // A value bound past the statement's placeholders is refused.
  Statement range(*db_, "SELECT id FROM newsitem WHERE id = ?");
  range.Bind(2, 1);
  EXPECT_EQ(range.error(), SQLITE_RANGE);
}

TEST_P(StatementTest, UniqueAddressesAreRefusedWithTheConstraintCode) {
  int64_t pair = AddPair();
  Statement own(*db_, "INSERT INTO own_site(fk_site_cat_rel, address) VALUES (?, ?)");
  own.Bind(1, pair).Bind(2, "http://feed/");
  ASSERT_EQ(own.Execute(), 0);
  Statement again(*db_, "INSERT INTO own_site(fk_site_cat_rel, address) VALUES (?, ?)");
  again.Bind(1, pair).Bind(2, "http://feed/");
  EXPECT_EQ(again.Execute() & 0xFF, SQLITE_CONSTRAINT);
  EXPECT_FALSE(db_->ErrorMessage().empty());
}

// PostgreSQL rolls back a transaction in which a statement failed, and
// answers its COMMIT without an error: that must not pass as stored.
TEST_P(StatementTest, CommitAfterAFailedStatementIsNotSuccessOnPostgres) {
  int64_t pair = AddPair();
  Transaction t(*db_);
  ASSERT_EQ(t.status(), 0);
  AddItem(pair, "u1", "t", "b");
  Statement bad(*db_, "INSERT INTO newsimages(fk_newsitem) VALUES (12345)");
  EXPECT_EQ(bad.Execute(), SQLITE_CONSTRAINT_FOREIGNKEY);
  int rc = t.Commit();
  Statement count(*db_, "SELECT count(*) FROM newsitem");
  ASSERT_TRUE(count.Next());
  if (GetParam() == Database::Backend::kSqlite) {
    EXPECT_EQ(rc, 0);  // SQLite keeps the statements that worked
    EXPECT_EQ(count.Int(0), 1);
  } else {
    EXPECT_EQ(rc, SQLITE_CONSTRAINT_FOREIGNKEY);
    EXPECT_EQ(count.Int(0), 0);
  }
}

// The schema on PostgreSQL is the SQLite schema: every table with its
// columns in order, plus the picture bytes and the trigram indexes.
TEST(PostgresDatabaseTest, SchemaMatchesTheSqliteOneAndOpensAgain) {
  ORVO_NEED_POSTGRES(server);
  TempDir dir;
  std::unique_ptr<Database> lite, pgdb;
  ASSERT_EQ(Database::Open(dir.File("n.db"), Database::Mode::kCreate, &lite), 0);
  const std::string url = server->NewDatabase();
  std::string why;
  ASSERT_EQ(Database::Open(url, Database::Mode::kCreate, &pgdb, &why), 0) << why;
  auto columns = [](Database& db, const std::string& sql) {
    std::string out;
    Statement st(db, sql);
    while (st.Next()) out += st.Text(0) + "." + st.Text(1) + "\n";
    EXPECT_EQ(st.error(), 0) << db.ErrorMessage();
    return out;
  };
  // Shadow and virtual tables are the FTS5 index's, which PostgreSQL does not need.
  std::string fromSqlite = columns(*lite,
                                   "SELECT t.name, p.name FROM pragma_table_list t, pragma_table_info(t.name) p"
                                   " WHERE t.schema = 'main' AND t.type = 'table' AND t.name NOT LIKE 'sqlite[_]%'"
                                   " ORDER BY t.name, p.cid");
  Statement pgColumns(*pgdb,
                      "SELECT table_name, column_name FROM information_schema.columns"
                      " WHERE table_schema = current_schema() AND table_name <> ?"
                      " ORDER BY table_name, ordinal_position");
  pgColumns.Bind(1, kImageBytesTable);
  std::string fromPg;
  while (pgColumns.Next()) fromPg += pgColumns.Text(0) + "." + pgColumns.Text(1) + "\n";
  EXPECT_EQ(pgColumns.error(), 0) << pgdb->ErrorMessage();
  EXPECT_NE(fromSqlite.find("newsitem.is_read"), std::string::npos);
  EXPECT_EQ(fromPg, fromSqlite);
  Statement extra(*pgdb, "SELECT (SELECT count(*) FROM pg_indexes WHERE indexname LIKE '%\\_trgm'),"
                         " to_regclass(?) IS NOT NULL");
  extra.Bind(1, kImageBytesTable);
  ASSERT_TRUE(extra.Next()) << pgdb->ErrorMessage();
  EXPECT_EQ(extra.Int(0), 2);
  EXPECT_EQ(extra.Int(1), 1);
  pgdb.reset();
  EXPECT_EQ(Database::Open(url, Database::Mode::kCreate, &pgdb, &why), SQLITE_CANTOPEN);  // never twice
  EXPECT_NE(why.find("already holds"), std::string::npos) << why;
  EXPECT_EQ(Database::Open(url, Database::Mode::kExisting, &pgdb, &why), 0) << why;
  EXPECT_NE(pgdb->Describe().find("PostgreSQL server"), std::string::npos);
}

// Within the server's default work_mem a search's page bitmap over a large
// table turns lossy and every row of its pages is tested again: our
// connections raise it, and keep a larger value the server's owner set.
TEST(PostgresDatabaseTest, ConnectionsRaiseWorkMemButNeverLowerIt) {
  ORVO_NEED_POSTGRES(server);
  const std::string url = server->NewDatabase();
  ASSERT_FALSE(url.empty());
  std::unique_ptr<Database> db;
  std::string why;
  ASSERT_EQ(Database::Open(url, Database::Mode::kCreate, &db, &why), 0) << why;
  auto workMemKb = [](Database& d) {
    Statement s(d, "SELECT setting::bigint FROM pg_settings WHERE name = 'work_mem'");
    return s.Next() ? s.Int(0) : -1;
  };
  EXPECT_EQ(workMemKb(*db), kWorkMemKb);
  const int64_t owners = 4 * kWorkMemKb;
  Statement name(*db, "SELECT current_database()");
  ASSERT_TRUE(name.Next()) << db->ErrorMessage();
  const std::string set = "ALTER DATABASE \"" + name.Text(0) + "\" SET work_mem = '" + std::to_string(owners) + "kB'";
  ASSERT_EQ(db->Exec(set.c_str()), 0) << db->ErrorMessage();
  std::unique_ptr<Database> again;
  ASSERT_EQ(Database::Open(url, Database::Mode::kExisting, &again, &why), 0) << why;
  EXPECT_EQ(workMemKb(*again), owners);
}

TEST(PostgresDatabaseTest, EmptyDatabasesAndDeadServersAreRefusedWithTheReason) {
  ORVO_NEED_POSTGRES(server);
  std::unique_ptr<Database> db;
  std::string why;
  EXPECT_EQ(Database::Open(server->NewDatabase(), Database::Mode::kExisting, &db, &why), SQLITE_NOTADB);
  EXPECT_NE(why.find("orvo init --database"), std::string::npos) << why;
  TempDir nowhere;
  const std::string dead = "postgresql://ann:topsecret@/news?host=" + nowhere.path();
  EXPECT_EQ(Database::Open(dead, Database::Mode::kExisting, &db, &why), SQLITE_CANTOPEN);
  EXPECT_EQ(db, nullptr);
  EXPECT_NE(why.find(nowhere.path()), std::string::npos) << why;
  EXPECT_EQ(why.find("topsecret"), std::string::npos) << why;
  // One line for the log, though libpq puts its hint on a tab-indented second one.
  EXPECT_NE(why.find("Is the server running"), std::string::npos) << why;
  EXPECT_EQ(why.find_first_of("\t\n"), std::string::npos) << why;
  EXPECT_EQ(why.find("  "), std::string::npos) << why;

  // A connection the server drops (waited for until it is gone) is lost for
  // good, and says so.
  const std::string url = server->NewDatabase();
  std::unique_ptr<Database> admin;
  ASSERT_EQ(Database::Open(url, Database::Mode::kCreate, &db), 0);
  ASSERT_EQ(Database::Open(url, Database::Mode::kExisting, &admin), 0);
  // The server's notices stay off the terminal; its warnings do not.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(db->Exec("DROP INDEX IF EXISTS no_such_index"), 0);
  EXPECT_EQ(db->Exec("DO $$ BEGIN RAISE WARNING 'disk nearly full'; END $$"), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("no_such_index"), std::string::npos) << said;
  EXPECT_NE(said.find("disk nearly full"), std::string::npos) << said;

  Statement pid(*db, "SELECT pg_backend_pid()");
  ASSERT_TRUE(pid.Next());
  Statement end(*admin, "SELECT pg_terminate_backend(CAST(? AS integer), 5000)");
  end.Bind(1, pid.Int(0));
  ASSERT_TRUE(end.Next());
  EXPECT_FALSE(db->Lost());
  EXPECT_EQ(db->Exec("SELECT 1") & 0xFF, SQLITE_IOERR);
  EXPECT_TRUE(db->Lost());
  EXPECT_FALSE(admin->Lost());
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

TEST(PgSchemaTest, DdlIsCarriedOverOrRefusedByName) {
  std::string pg, why;
  ASSERT_TRUE(TranslateDdlToPostgres("PRAGMA foreign_keys = ON;\n"
                                     "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER, s TEXT DEFAULT 'a;b');\n"
                                     "CREATE INDEX t_s ON t(s COLLATE NOCASE, id); -- sorted\n"
                                     "CREATE INDEX newsitem_grid_s ON t(s COLLATE NOCASE DESC, n, id) WHERE n > 0;\n"
                                     "CREATE VIRTUAL TABLE v USING fts5(s);\n"
                                     "CREATE TRIGGER v_feed AFTER INSERT ON t BEGIN INSERT INTO v_log VALUES (1); END;",
                                     &pg, &why))
      << why;
  EXPECT_EQ(pg,
            "CREATE TABLE t (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, n BIGINT, s TEXT DEFAULT 'a;b');\n"
            "CREATE INDEX t_s ON t(lower(s COLLATE \"C\"), id) INCLUDE (s);\n"
            // A sort index keeps SQLite's NULL order, first going up.
            "CREATE INDEX newsitem_grid_s ON t(lower(s COLLATE \"C\") DESC NULLS LAST, n NULLS FIRST, id NULLS FIRST)"
            " INCLUDE (s) WHERE n > 0;\n");
  // A trigger of the data itself has no translation yet: say so, never drop it.
  EXPECT_FALSE(TranslateDdlToPostgres("CREATE TRIGGER keep AFTER DELETE ON t BEGIN DELETE FROM u; END;", &pg, &why));
  EXPECT_NE(why.find("keep"), std::string::npos) << why;
  EXPECT_FALSE(TranslateDdlToPostgres("CREATE VIEW w AS SELECT 1;", &pg, &why));
}

}  // namespace
}  // namespace orvo
