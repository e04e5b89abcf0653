// The module loader as a program linked with it sees it (module_probe): modules come only
// from where the program was built or installed, resolved to absolute paths, and never from
// the working folder or the folder of the name the program was started by; a place where
// others could have changed the module, or a folder above it, is skipped before any of its
// code runs, and the search goes on. Every folder the probe is started from holds a planted
// module that marks it if it ever runs.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Modules, FoundOnlyWhereTheProgramWasInstalled)
{
    temp_folder tmp;
    const std::string t = fs::canonical(tmp.path);
    fs::create_directories(t + "/app/bin");
    fs::create_directories(t + "/alone");
    fs::create_directories(t + "/link");
    fs::copy_file(QEL_MODULE_PROBE, t + "/app/bin/module_probe");
    fs::copy_file(QEL_MODULE_PROBE_PACKAGED, t + "/app/bin/module_probe_packaged");
    fs::copy_file(QEL_MODULE_PROBE, t + "/alone/module_probe");
    fs::create_symlink(t + "/app/bin/module_probe", t + "/link/module_probe");
    // The folder the probe runs in, and the folder of the link it may be started by.
    const std::string planted[] = {put_module(t + "/here", "probe"), put_module(t + "/link", "probe")};
    const std::string app = t + "/app/lib", configured = QEL_PROBE_LIBDIR, elsewhere = t + "/elsewhere";
    const std::string app_module = app + "/qel_all/probe.so";
    const std::string configured_module = configured + "/qel_all/probe.so";
    const std::string elsewhere_module = elsewhere + "/qel_all/probe.so";
    const bool root = ::geteuid() == 0;
    auto refusing = [](const std::string& module, const std::string& why) {
        return "refusing " + module + ": " + why + "\n";
    };
    auto skipped = [](const std::string& module, const std::string& why) {
        return "module skipped " + module + ": " + why + "\n";
    };
    const std::string others = "writable by group or others";

    // Changes made after the modules are placed, undone after the row.
    auto mode = [](const std::string& path, unsigned m) {
        return [=] { fs::permissions(path, fs::perms(m)); };
    };
    auto given_away = [](const std::string& path) {
        return [=] { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path; };
    };
    auto linked = [](const std::string& at, const std::string& to) {
        return [=] {
            fs::create_directories(fs::path(at).parent_path());
            fs::create_symlink(to, at);
        };
    };
    const std::string another = "owned by uid 65534, neither root nor this user";
    const std::string way = t + "/app", own = app + "/qel_all";

    struct placed {
        std::string lib;  // the module at lib/qel_all/probe.so
        unsigned mode = 0755;
    };
    const struct {
        const char* name;
        std::string command;  // in t/here, with t/app/bin first on PATH
        std::vector<placed> modules;
        std::function<void()> change;
        bool root;  // the change needs root: it gives a file away
        std::string out;    // the module loaded, which alone runs
        std::string trace;  // what QEL_TRACE=1 adds before err
        std::string err;
    } rows[] = {
        {"by its path", "../app/bin/module_probe probe", {{app}}, {}, false, app_module, "", ""},
        {"by its bare name", "module_probe probe", {{app}}, {}, false, app_module, "", ""},
        {"through a link in a planted folder", "../link/module_probe probe", {{app}}, {}, false, app_module, "", ""},
        {"the configured library folder", "../alone/module_probe probe", {{configured}}, {}, false,
         configured_module, "", ""},
        {"the configured library folder before the one beside the program", "module_probe probe",
         {{app}, {configured}}, {}, false, configured_module, "", ""},
        {"beside the program, past a refused one in the configured folder", "module_probe probe",
         {{configured, 0775}, {app}}, {}, false, app_module, skipped(configured_module, others), ""},
        {"a planted file others may write beside the program hides nothing", "module_probe probe",
         {{app, 0757}, {configured}}, {}, false, configured_module, "", ""},
        {"another user's planted file beside the program hides nothing", "module_probe probe",
         {{app}, {configured}}, given_away(app_module), true, configured_module, "", ""},
        {"none installed, by its bare name", "module_probe probe", {}, {}, false, "", "",
         "no probe.so module (looked for " + configured_module + ", " + app_module + ")\n"},
        {"none installed, from a distribution's packages", "module_probe_packaged qel_probe", {}, {}, false, "", "",
         "no qel_probe.so module (looked for " + configured + "/qel_all/qel_probe.so, " + app +
             "/qel_all/qel_probe.so); install libqel-all1-probe\n"},
        {"writable by group", "module_probe probe", {{app, 0775}}, {}, false, "", skipped(app_module, others),
         refusing(app_module, others)},
        {"writable by others", "module_probe probe", {{app, 0757}}, {}, false, "", skipped(app_module, others),
         refusing(app_module, others)},
        {"another user's", "module_probe probe", {{app}}, given_away(app_module), true, "",
         skipped(app_module, another), refusing(app_module, another)},
        {"a link to a module", "module_probe probe", {{elsewhere}}, linked(app_module, elsewhere_module), false, "",
         skipped(app_module, "a link"), refusing(app_module, "a link")},
        {"a folder that is a link, taken where it leads", "module_probe probe", {{elsewhere}},
         linked(app, elsewhere), false, elsewhere_module, "", ""},
        {"a folder on the way others may write", "module_probe probe", {{app}}, mode(way, 0777), false, "",
         skipped(app_module, "folder " + way + " " + others), refusing(app_module, "folder " + way + " " + others)},
        {"a sticky folder on the way others may write", "module_probe probe", {{app}}, mode(way, 01777), false,
         app_module, "", ""},
        {"the module's own folder sticky, others may write", "module_probe probe", {{app}}, mode(own, 01777), false,
         "", skipped(app_module, "folder " + own + " " + others), refusing(app_module, "folder " + own + " " + others)},
        {"a folder on the way another user's", "module_probe probe", {{app}}, given_away(way), true, "",
         skipped(app_module, "folder " + way + " " + another), refusing(app_module, "folder " + way + " " + another)},
    };
    for (const auto& c : rows) {
        if (c.root && !root)
            continue;  // only root can give a file away
        std::vector<std::string> modules;
        for (const placed& m : c.modules)
            modules.push_back(put_module(m.lib, "probe", m.mode));
        if (c.change)
            c.change();
        for (const bool traced : {false, true}) {
            const std::string what = std::string(c.name) + (traced ? ", traced" : "");
            for (const std::string& m : modules)
                fs::remove(m + ".ran");
            run_result r = run_shell(c.command, {.dir = t + "/here",
                                                 .env = {"PATH=" + t + "/app/bin:/usr/bin:/bin",
                                                         traced ? "QEL_TRACE=1" : "QEL_TRACE=0"}});
            EXPECT_EQ(r.out, c.out.empty() ? "" : c.out + "\n") << what;
            EXPECT_EQ(r.err, (traced ? c.trace : "") + c.err) << what;
            EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << what;
            for (const std::string& m : modules)
                EXPECT_EQ(module_ran(m), m == c.out) << what << ": " << m;
            for (const std::string& p : planted)
                EXPECT_FALSE(module_ran(p)) << what << ": " << p << " ran";
        }
        if (root) {
            ASSERT_EQ(::chown(way.c_str(), 0, 0), 0);
        }
        fs::permissions(way, fs::perms(0755));
        fs::remove_all(app);
        fs::remove_all(configured);
        fs::remove_all(elsewhere);
    }
}

// A user of the test's own, made for it and removed after it.
struct other_user {
    const std::string name = "qelrace" + std::to_string(::getpid());
    uid_t uid = 0;
    gid_t gid = 0;

    other_user()
    {
        run_program("/usr/sbin/userdel", {.args = {name}});  // left by a run killed before its end
        run_result r;
        // Another test making a user at the same time holds the user database for a moment.
        for (int attempt = 0; attempt < 20 && r.status != 0; ++attempt) {
            if (attempt)
                ::usleep(250000);
            r = run_program("/usr/sbin/useradd", {.args = {"-M", "-s", "/usr/sbin/nologin", name}});
        }
        EXPECT_EQ(r.status, 0) << "useradd " << name << ": " << r.err;
        if (const passwd* pw = ::getpwnam(name.c_str())) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
    }
    ~other_user() { run_program("/usr/sbin/userdel", {.args = {name}}); }
    other_user(const other_user&) = delete;
    other_user& operator=(const other_user&) = delete;
};

constexpr int races = 400;  // enough for the swap to win many times against a loader that checks a name

// The probe at prog loads module raced that many times while hand (a shell command) swaps
// names under it; each module that runs leaves INODE.ran in ran. The name is the races'
// own: no other test puts it in the configured folder, which the loader searches first.
run_result loads_during(const std::string& hand, const std::string& prog, const std::string& ran)
{
    fs::create_directories(ran);
    return run_shell(hand + " & i=0; while [ $i -lt " + std::to_string(races) + " ]; do " + prog +
                         " raced; i=$((i + 1)); done; kill $!",
                     {.env = {"PROBE_RAN=" + ran, "QEL_TRACE=0"}, .timeout_seconds = 300});
}

// The inode of a file, taken before anyone renames it.
ino_t inode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

bool inode_ran(const std::string& ran, ino_t inode)
{
    return fs::exists(ran + "/" + std::to_string(inode) + ".ran");
}

// A program in a folder below a world-writable sticky one (as /tmp) searches the library
// folder beside it last, which anyone may make there. Another user makes it, with a link to
// the real module that they swap, as fast as they can, with a link to their own: the probe
// refuses the place every time, and their code never runs.
TEST(Modules, AnotherUsersFolderNeverRunsItsCodeWhateverItSwaps)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a second user";
    temp_folder tmp;
    const std::string t = fs::canonical(tmp.path);
    ASSERT_EQ(::chmod(t.c_str(), 01777), 0);
    other_user attacker;
    ASSERT_NE(attacker.uid, 0u);
    fs::create_directories(t + "/work");
    fs::copy_file(QEL_MODULE_PROBE, t + "/work/prog");
    const std::string real = put_module(t + "/real", "raced");
    const std::string theirs = t + "/lib/qel_all";
    const std::string own = put_module(t + "/lib", "own");
    fs::create_symlink(real, theirs + "/raced.so");
    fs::create_symlink(own, theirs + "/spare");
    for (const std::string& p : {t + "/lib", theirs, own, theirs + "/raced.so", theirs + "/spare"}) {
        ASSERT_EQ(::lchown(p.c_str(), attacker.uid, attacker.gid), 0) << p;
    }
    const std::string hand = "setpriv --reuid=" + std::to_string(attacker.uid) + " --regid=" +
                             std::to_string(attacker.gid) + " --clear-groups " QEL_MODULE_SWAP " " + theirs +
                             "/raced.so " + theirs + "/spare";
    const ino_t their_code = inode_of(own);
    run_result r = loads_during(hand, t + "/work/prog", t + "/ran");
    EXPECT_FALSE(inode_ran(t + "/ran", their_code)) << "the other user's module ran";
    EXPECT_EQ(r.out, "");
    const std::string refused = "refusing " + theirs + "/raced.so: folder " + t + "/lib owned by uid " +
                                std::to_string(attacker.uid) + ", neither root nor this user";
    const std::vector<std::string> lines = lines_of(r.err);
    EXPECT_EQ(lines, std::vector<std::string>(races, refused)) << r.err.substr(0, 2000);
}

// In a folder of one's own, the module swapped, as fast as can be, with a file others may
// write: the file checked is the file loaded, so the one others may write never runs.
TEST(Modules, TheFileCheckedIsTheFileLoaded)
{
    temp_folder tmp;
    const std::string t = fs::canonical(tmp.path);
    fs::create_directories(t + "/own/bin");
    fs::copy_file(QEL_MODULE_PROBE, t + "/own/bin/prog");
    const std::string good = put_module(t + "/own/lib", "raced");
    const std::string open = put_module(t + "/own/lib", "spare", 0775);
    const std::string ran = t + "/ran";
    const ino_t checked = inode_of(good), writable = inode_of(open);
    run_result r = loads_during(QEL_MODULE_SWAP " " + good + " " + open, t + "/own/bin/prog", ran);
    EXPECT_FALSE(inode_ran(ran, writable)) << "the module others may write ran";
    EXPECT_TRUE(inode_ran(ran, checked));
    const std::vector<std::string> out = lines_of(r.out), err = lines_of(r.err);
    EXPECT_EQ(out.size() + err.size(), size_t(races)) << r.err.substr(0, 2000);
    for (const std::string& line : out)
        EXPECT_TRUE(line == good || line == open) << line;
    for (const std::string& line : err)
        EXPECT_EQ(line, "refusing " + good + ": writable by group or others");
}

// A module gives the loader its entry and keeps the rest: what it links in (its drawing
// code, the C++ library's templates) is not there for the program or another module to bind.
TEST(Modules, ExportTheirEntryAlone)
{
    for (const char* module : {QEL_LIB_DIR "/qel_all/qel_terminal.so", QEL_LIB_DIR "/qel_all/qel_window.so"}) {
        SCOPED_TRACE(module);
        run_result r = run_program("/usr/bin/nm", {.args = {"-D", "--defined-only", module}});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> names;
        for (const std::string& line : lines_of(r.out))
            names.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(names, std::vector<std::string>{"qel_display_backend"}) << r.out;
    }
}

}  // namespace
