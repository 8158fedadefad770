// The plant's service history against a real PostgreSQL 15 server: two
// laptops (two homes) loading on the simulated bus see each other's loads;
// a server stopped during a load takes the entry later, once; a server
// killed mid-send loses nothing and stores nothing twice; no device password
// reaches it; and every way a server can fail leaves the work and the
// laptop's journal whole, with a message that names it and never its password.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/SqliteDb.h"
#include "session/ServiceJournal.h"
#include "support/ChildProcess.h"
#include "support/PlantPostgres.h"
#include "support/Support.h"

namespace fs = std::filesystem;

namespace {

const std::string DIST = FS_DIST_DIR;

std::string sqliteText(const std::string& path, const std::string& sql) {
    SqliteDb db;
    if (db.open(path, 1000, false) != DbStatus::Ok) return "cannot open";
    SqliteStatement st = db.prepare(sql);
    return st.valid() && st.step() == DbStatus::Row ? st.text(0) : "no row";
}

// One technician's laptop: an installation folder that is also its home.
struct Laptop {
    TempDir dir;
    std::string journal() const { return dir.file("history.sqlite"); }
    void configure(const std::string& server, const std::string& pty = "/dev/null") const {
        for (const char* f : {"messages.eng", "errors.eng", "parameters.eng"})
            if (!fs::exists(dir.file(f))) fs::copy_file(DIST + "/" + f, dir.file(f));
        dir.write("config.ini", "[BASIC Configurations]\nlanguage=eng\nserial_port=1\nhistory_database=" + journal() +
                                    "\nhistory_server=" + server + "\n[Port Devices]\ncom1=" + pty + "\n");
    }
    struct Run {
        int status = -1;
        std::string out, err;
    };
    // The program with these arguments, its output kept in files.
    Child* start(Child& child, const std::vector<std::string>& args) const {
        ChildOptions o;
        o.workingDirectory = dir.path();
        o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "PGPASSWORD", "PGSERVICE"};
        o.setEnv = {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.file("config")}, {"XDG_DATA_HOME", dir.file("data")},
                    {"XDG_STATE_HOME", dir.file("state")}, {"XDG_CACHE_HOME", dir.file("cache")}};
        o.stderrFile = dir.file("err.txt");
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >out.txt", DIST + "/fieldservice"};
        argv.insert(argv.end(), args.begin(), args.end());
        return child.start(argv, o) ? &child : nullptr;
    }
    Run finish(Child& child) const {
        Run r;
        r.status = child.exitCode(120000);
        r.out = dir.read("out.txt");
        r.err = dir.read("err.txt");
        return r;
    }
    Run run(const std::vector<std::string>& args) const {
        Child child;
        return start(child, args) ? finish(child) : Run{};
    }
    int64_t waiting() const {
        return std::stoll(sqliteText(journal(), "SELECT count(*) FROM entries WHERE sent = 0 OR (sent = 1 AND ended IS NOT NULL)"));
    }
    // Forgets what was sent: everything goes again.
    void forgetSent() const {
        SqliteDb db;
        ASSERT_EQ(db.open(journal(), 1000, false), DbStatus::Ok);
        ASSERT_EQ(db.exec("UPDATE entries SET sent = 0"), DbStatus::Ok);
    }
    // count entries of the PUMPCTRL written straight into the journal, at
    // the laptop's clock plus skew seconds, each with values.
    void writeEntries(int count, int64_t skew = 0, int values = 3) const {
        ServiceJournal j(journal());
        JournalStart start;
        start.operation = JournalOperation::Load;
        start.device = {1, "PUMPCTRL", 3, 7, 2, 4660, 17};
        start.user = "tech";
        start.host = "laptop";
        for (int i = 0; i < count; ++i) {
            start.time = static_cast<int64_t>(std::time(nullptr)) + skew;
            start.file = dir.file("pump" + std::to_string(i) + ".NFO");
            JournalEnd end;
            end.outcome = JournalOutcome::Done;
            end.time = start.time + 5;
            for (int v = 0; v < values; ++v)
                end.values.push_back({static_cast<uint32_t>(0x100 + 2 * v), false, v, v + i, v + i, ValueOutcome::Verified});
            ASSERT_TRUE(j.end(j.begin(start), end)) << j.problemText();
        }
    }
};

struct Plant : ::testing::Test {
    void SetUp() override {
        if (!PlantPostgres::installed()) GTEST_SKIP() << "postgresql-15 is not installed (scripts/install-deps.sh)";
        if (!fs::exists(DIST + "/fieldservice") || !fs::exists(DIST + "/fieldsim")) GTEST_SKIP() << "programs not built";
        ASSERT_TRUE(pg.start()) << "the test's PostgreSQL did not start";
        ASSERT_EQ(pg.sql("postgres", "CREATE DATABASE plant"), "");
    }
    int64_t onServer(const std::string& where = "true") const {
        const std::string n = pg.sql("plant", "SELECT count(*) FROM fieldservice.entries WHERE " + where);
        return n.rfind("error", 0) == 0 ? -1 : std::stoll(n);
    }
    // The demo bus on a pseudo-terminal.
    std::string startBus() {
        ChildOptions o;
        o.captureStdout = true;
        o.stderrFile = bus.file("sim.err");
        if (!sim.start({DIST + "/fieldsim", FS_SOURCE_DIR "/install/demo.bus"}, o)) return {};
        return sim.readLine(10000);
    }
    PlantPostgres pg;
    TempDir bus;
    Child sim;
};

}  // namespace

TEST_F(Plant, BothLaptopsLoadsAreSeenFromEitherAndNoDevicePasswordReachesTheServer) {
    const std::string pty = startBus();
    ASSERT_FALSE(pty.empty());
    Laptop a, b;
    a.configure(pg.uri("plant"), pty);
    b.configure(pg.uri("plant"), pty);
    // The valve drive's password is 1234: a save reads it into the file, a load writes it.
    ASSERT_EQ(a.run({"--save", a.dir.file("valve.NFO"), "--port", pty, "--address", "12"}).status, 0);
    fs::copy_file(a.dir.file("valve.NFO"), b.dir.file("valve.NFO"));
    for (const Laptop* l : {&a, &b}) {
        const Laptop::Run load = l->run({"--address", "12", "/l", "valve.NFO"});
        EXPECT_EQ(load.status, 0) << load.err;
        EXPECT_EQ(l->waiting(), 0) << "a batch job sends its entries before it ends";
    }
    EXPECT_EQ(onServer(), 3);   // a's save, a's load, b's load
    for (const Laptop* l : {&a, &b}) {
        const Laptop::Run history = l->run({"--history", "VALVEDRV", "--csv"});
        EXPECT_EQ(history.status, 0) << history.err;
        EXPECT_NE(history.out.find(a.dir.file("valve.NFO")), std::string::npos) << history.out;
        EXPECT_NE(history.out.find(b.dir.file("valve.NFO")), std::string::npos) << history.out;
        EXPECT_EQ(history.out.find("not sent yet"), std::string::npos);
    }
    EXPECT_EQ(pg.sql("plant", "SELECT count(*) FROM fieldservice.entry_values WHERE number < 256"), "0");
    EXPECT_EQ(pg.sql("plant", "SELECT count(*) FROM fieldservice.entries e WHERE concat_ws(' ', detail, file, seal, "
                              "backup, via, port) ~ '1234|2322'"),
              "0");
}

TEST_F(Plant, AServerStoppedDuringALoadTakesTheEntryLaterAndOnce) {
    const std::string pty = startBus();
    ASSERT_FALSE(pty.empty());
    Laptop a;
    a.configure(pg.uri("plant"), pty);
    ASSERT_EQ(a.run({"--save", a.dir.file("pump.NFO"), "--port", pty}).status, 0);
    ASSERT_EQ(onServer(), 1);
    Child job;
    ASSERT_TRUE(a.start(job, {"/l", "pump.NFO"}));
    pg.stop();
    const Laptop::Run load = a.finish(job);
    EXPECT_EQ(load.status, 0) << "the load is unharmed: " << load.err;
    EXPECT_NE(load.err.find("Loaded pump.NFO"), std::string::npos) << load.err;
    EXPECT_NE(load.err.find(pg.name("plant")), std::string::npos) << load.err;
    EXPECT_EQ(a.waiting(), 1);
    // The plant's view without its server: this laptop's, and a line saying so.
    const Laptop::Run view = a.run({"--history"});
    EXPECT_EQ(view.status, 0);
    EXPECT_NE(view.err.find("could not be read"), std::string::npos) << view.err;
    EXPECT_NE(view.out.find("load (batch)  done (not sent yet)"), std::string::npos) << view.out;
    EXPECT_EQ(a.run({"--history-sync"}).status, 1);

    ASSERT_TRUE(pg.start());
    const Laptop::Run sync = a.run({"--history-sync"});
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_NE(sync.err.find(pg.name("plant")), std::string::npos) << sync.err;
    EXPECT_EQ(onServer("operation = 'load'"), 1);
    a.forgetSent();
    EXPECT_EQ(a.run({"--history-sync"}).status, 0);
    EXPECT_EQ(onServer(), 2) << "an entry sent twice is stored once";
    EXPECT_EQ(a.run({"--history"}).out.find("not sent yet"), std::string::npos);
}

TEST_F(Plant, AServerKilledMidSendLosesNothingAndStoresNothingTwice) {
    constexpr int ENTRIES = 4000, VALUES = 20;
    Laptop a;
    a.configure(pg.uri("plant"));
    a.writeEntries(ENTRIES, 0, VALUES);
    Child sync;
    ASSERT_TRUE(a.start(sync, {"--history-sync"}));
    // Killed once the first batches are in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (onServer() <= 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pg.kill();
    const Laptop::Run cut = a.finish(sync);
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_GT(a.waiting(), 0) << "killed before the end";
    ASSERT_TRUE(pg.start());
    const int64_t before = onServer();
    EXPECT_LT(before, ENTRIES);
    EXPECT_EQ(a.run({"--history-sync"}).status, 0);
    a.forgetSent();
    EXPECT_EQ(a.run({"--history-sync"}).status, 0);
    EXPECT_EQ(a.waiting(), 0);
    EXPECT_EQ(onServer(), ENTRIES);
    EXPECT_EQ(pg.sql("plant", "SELECT count(*) FROM fieldservice.entry_values"), std::to_string(ENTRIES * VALUES));
}

namespace {

// A port that takes connections and never says a word: a server too slow to answer.
struct SilentPort {
    SilentPort() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 8);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
    }
    ~SilentPort() { ::close(fd); }
    int fd, port;
};

struct FailureCase {
    const char* name;
    // The server setting, made with the test's server (and the silent port).
    std::function<std::string(const PlantPostgres&, int silentPort)> server;
    int status;          // --history-sync's
    const char* said;    // part of its message
    int64_t skew = 0;    // the laptop's clock against the server's
};

const FailureCase FAILURE_CASES[] = {
    {"malformed_uri", [](const PlantPostgres&, int) { return std::string("postgresql://tech:secret@[127.0.0.1/plant"); },
     1, "history_server"},
    {"login_refused", [](const PlantPostgres& pg, int) { return pg.uri("plant", "nobodyhere:secret"); }, 1,
     "nobodyhere"},
    {"another_programs_database", [](const PlantPostgres& pg, int) { return pg.uri("stock", "postgres:secret"); }, 1,
     "another program"},
    {"tls_of_a_server_without_it",
     [](const PlantPostgres& pg, int) { return pg.uri("plant", "postgres:secret", "?sslmode=require"); }, 1, "SSL"},
    {"slow_server",
     [](const PlantPostgres&, int silent) {
         return "postgresql://postgres:secret@127.0.0.1:" + std::to_string(silent) + "/plant";
     },
     1, "no answer"},
    {"newer_schema", [](const PlantPostgres& pg, int) { return pg.uri("newer", "postgres:secret"); }, 1,
     "newer version"},
    {"laptop_clock_an_hour_ahead", [](const PlantPostgres& pg, int) { return pg.uri("plant", "postgres:secret"); }, 0,
     "differ by 60 minutes", 3600},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

struct ServerFailure : Plant, ::testing::WithParamInterface<FailureCase> {};

}  // namespace

TEST_P(ServerFailure, IsSaidWithTheServerAndLosesNothing) {
    const FailureCase& c = GetParam();
    ASSERT_EQ(pg.sql("postgres", "CREATE DATABASE stock"), "");
    ASSERT_EQ(pg.sql("stock", "CREATE SCHEMA fieldservice; CREATE TABLE fieldservice.items(id integer)"), "");
    // A schema made beforehand from the shipped script, then by a newer program.
    std::ifstream script(FS_SOURCE_DIR "/install/plant-history.sql");
    ASSERT_EQ(pg.sql("postgres", "CREATE DATABASE newer"), "");
    ASSERT_EQ(pg.sql("newer", std::string(std::istreambuf_iterator<char>(script), {}) +
                                  "UPDATE fieldservice.schema_info SET version = 2"), "");
    SilentPort silent;
    const std::string server = c.server(pg, silent.port);
    Laptop a;
    a.configure(server);
    a.writeEntries(3, c.skew);
    const Laptop::Run sync = a.run({"--history-sync"});
    EXPECT_EQ(sync.status, c.status) << sync.err;
    EXPECT_NE(sync.err.find(c.said), std::string::npos) << sync.err;
    EXPECT_EQ(sync.err.find("secret"), std::string::npos) << "never the password: " << sync.err;
    if (c.status != 0) {
        const std::string named = PgDb::serverName(server);
        if (!named.empty()) {
            EXPECT_NE(sync.err.find(named), std::string::npos) << sync.err;
        }
        EXPECT_EQ(a.waiting(), 3) << "nothing lost";
        EXPECT_EQ(pg.sql("stock", "SELECT to_regclass('fieldservice.schema_info') IS NULL"), "t");
        // The view says the plant's history could not be read and shows the laptop's.
        const Laptop::Run view = a.run({"--history", "--csv"});
        EXPECT_EQ(view.status, 0) << view.err;
        EXPECT_EQ(view.err.find("secret"), std::string::npos) << view.err;
        EXPECT_NE(view.out.find("not sent yet"), std::string::npos) << view.out;
        a.configure(pg.uri("plant"));
        EXPECT_EQ(a.run({"--history-sync"}).status, 0);
    }
    a.forgetSent();
    EXPECT_EQ(a.run({"--history-sync"}).status, 0);
    EXPECT_EQ(onServer(), 3) << "nothing stored twice";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerFailure, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
