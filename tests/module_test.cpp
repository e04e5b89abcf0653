// The module loader as a program linked with it sees it (module_probe): modules come only
// from where the program was built or installed, resolved to absolute paths, and never from
// the working folder or the folder of the name the program was started by; a module that
// others could have changed is refused before any of its code runs. Every folder the probe
// is started from holds a planted module that marks it if it ever runs.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(Modules, FoundOnlyWhereTheProgramWasInstalled)
{
    temp_folder tmp;
    const std::string t = fs::canonical(tmp.path);
    fs::create_directories(t + "/app/bin");
    fs::create_directories(t + "/alone");
    fs::create_directories(t + "/link");
    fs::copy_file(QEL_MODULE_PROBE, t + "/app/bin/module_probe");
    fs::copy_file(QEL_MODULE_PROBE, t + "/alone/module_probe");
    fs::create_symlink(t + "/app/bin/module_probe", t + "/link/module_probe");
    // The folder the probe runs in, and the folder of the link it may be started by.
    const std::string planted[] = {put_module(t + "/here", "probe"), put_module(t + "/link", "probe")};
    const std::string app = t + "/app/lib", configured = QEL_PROBE_LIBDIR;
    const std::string app_module = app + "/qel_all/probe.so";
    const std::string configured_module = configured + "/qel_all/probe.so";
    const bool root = ::geteuid() == 0;

    const struct {
        const char* name;
        std::string command;  // in t/here, with t/app/bin first on PATH
        std::string lib;      // the folder the one module lies in, "" for none
        unsigned mode;
        bool foreign;         // owned by another user
        std::string out, err;
    } rows[] = {
        {"by its path", "../app/bin/module_probe probe", app, 0755, false, app_module + "\n", ""},
        {"by its bare name", "module_probe probe", app, 0755, false, app_module + "\n", ""},
        {"through a link in a planted folder", "../link/module_probe probe", app, 0755, false,
         app_module + "\n", ""},
        {"the configured library folder", "../alone/module_probe probe", configured, 0755, false,
         configured_module + "\n", ""},
        {"none installed, by its bare name", "module_probe probe", "", 0755, false, "",
         "no probe.so module (looked for " + app_module + ", " + configured_module + ")\n"},
        {"writable by group", "module_probe probe", app, 0775, false, "",
         "refusing " + app_module + ": writable by group or others\n"},
        {"writable by others", "module_probe probe", app, 0757, false, "",
         "refusing " + app_module + ": writable by group or others\n"},
        {"another user's", "module_probe probe", app, 0755, true, "",
         "refusing " + app_module + ": owned by uid 65534, neither root nor this user\n"},
    };
    for (const auto& c : rows) {
        if (c.foreign && !root)
            continue;  // only root can give a file away
        for (const std::string& p : planted)
            fs::remove(p + ".ran");
        fs::remove_all(app);
        fs::remove_all(configured);
        std::string module;
        if (!c.lib.empty()) {
            module = put_module(c.lib, "probe", c.mode);
            if (c.foreign) {
                ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0) << c.name;
            }
        }
        run_result r = run_shell(c.command, {.dir = t + "/here", .env = {"PATH=" + t + "/app/bin:/usr/bin:/bin"}});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.name;
        if (!module.empty()) {
            EXPECT_EQ(module_ran(module), c.err.empty()) << c.name;
        }
        for (const std::string& p : planted)
            EXPECT_FALSE(module_ran(p)) << c.name << ": " << p << " ran";
    }
    fs::remove_all(configured);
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
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(names, std::vector<std::string>{"qel_display_backend"}) << r.out;
    }
}

}  // namespace
