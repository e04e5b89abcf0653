/*
 * Starts a child program, gathers what it writes and how it ended, and turns a hang or a sanitizer
 * report into a failure of the running gtest test. run_shell rewrites its command as arguments and
 * calls run_program, which either talks to the child through three pipes or hands over to
 * run_at_terminal for a pseudo-terminal session. The two paths have a poll loop and a deadline of
 * their own, and end in the same function, ended, which fills in status and signal. On a hang the
 * state of the processes is read from /proc before they are killed, since afterwards there is
 * nothing to see.
 */
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

// child_environment passes this number to the sanitizers as exitcode and ended looks for it, so a
// program that exits with 86 for reasons of its own fails the test as well.
constexpr int SANITIZER_STATUS = 86;

// The test's environment with the options' assignments over it. The sanitizers keep the
// options they were given and report with a status of their own.
std::vector<std::string> child_environment(const std::vector<std::string>& extra)
{
    // The order is the precedence: the inherited variables, then the sanitizer settings, then the
    // caller's assignments, which can replace or extend both.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    // NAME+=value adds value to what NAME holds, after a colon (sanitizer options).
    auto set = [&](const std::string& assignment) {
        // "PATH+=/x" has eq = 5 and a '+' at 4, so name is "PATH=" and value "/x", and an
        // inherited "PATH=/bin" becomes "PATH=/bin:/x". The '=' stays in name so that the prefix
        // test below cannot take "PATHS=..." for PATH. Where the variable does not exist yet, +=
        // sets it like a plain assignment.
        const size_t eq = assignment.find('=');
        const bool add = eq != std::string::npos && eq > 0 && assignment[eq - 1] == '+';
        std::string name = assignment.substr(0, add ? eq - 1 : eq) + "=";
        std::string value = assignment.substr(eq + 1);
        for (auto& e : env) {
            if (e.rfind(name, 0) == 0) {
                e = add ? e + ":" + value : name + value;
                return;
            }
        }
        env.push_back(name + value);
    };
    // exitcode goes after the inherited options, so "detect_leaks=0" becomes
    // "detect_leaks=0:exitcode=86". A caller who assigns one of these variables with a plain =
    // drops it again, and only the text on standard error then gives a report away; += keeps it.
    for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* old = std::getenv(var);
        std::string value = old && *old ? std::string(old) + ":" : std::string();
        if (std::string(var) == "TSAN_OPTIONS")
            value += "suppressions=" QEL_TSAN_SUPPRESSIONS ":";
        set(std::string(var) + "=" + value + "exitcode=" + std::to_string(SANITIZER_STATUS));
    }
    for (const auto& a : extra)
        set(a);
    return env;
}

// The pointers lead into the strings and own nothing: the vector must outlive them and stay
// unchanged until execve. The closing null is the end mark execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The text is searched as well as the status because UBSan by default prints "runtime error:" and
// lets the program run on to its normal exit.
bool sanitizer_report(const std::string& err)
{
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// The status of a run, a hang or a sanitizer report failing the test.
void ended(run_result& r, int status, bool timed_out, const std::string& program, const run_options& options)
{
    // Tested first, because after a timeout the child was ended by our own SIGKILL and its wait
    // status would read as a death by signal.
    if (timed_out) {
        r.status = 124;
        ADD_FAILURE() << program << " still ran after " << options.timeout_seconds << " s; standard error:\n" << r.err
                      << "\nterminal:\n" << (options.terminal ? r.out : "");
    } else if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    } else {
        // status keeps its initial -1 here, which tells a death by signal from an exit.
        r.signal = WTERMSIG(status);
    }
    if (r.status == SANITIZER_STATUS || sanitizer_report(r.err))
        ADD_FAILURE() << program << ": a sanitizer report\n" << r.err;
}

std::string modes_of(int fd)
{
    // Called with the master side, which on Linux reports the settings shared with the slave. "?"
    // equals neither of the mode strings the steps wait for.
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return "?";
    return std::string(t.c_lflag & ICANON ? "icanon" : "-icanon") + (t.c_lflag & ECHO ? " echo" : " -echo");
}

// Every thread of it stopped: a stop is whole only then, and a signal sent before may go
// to a thread still running.
bool stopped(pid_t pid)
{
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d)
        return false;
    int threads = 0, halted = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(tasks + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(f, line);
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // last ')' is the reliable mark. In "12 (sh) T 1" it is at 6 and the state letter at 8.
        size_t close = line.rfind(')');
        ++threads;
        // A thread whose stat could not be read counts as a thread but not as halted, so the
        // answer is then no and the caller asks again.
        halted += close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
    }
    closedir(d);
    return threads > 0 && halted == threads;
}

// Its main thread sleeps in a call that waits for input.
bool waits_for_input(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    // For a running process the file holds the word "running" instead of a number, so the
    // extraction fails.
    if (!(f >> call))
        return false;  // running
    for (long waiting : {long(SYS_read), long(SYS_ppoll), long(SYS_pselect6)})
        if (call == waiting)
            return true;
#ifdef SYS_poll
    // Newer architectures such as arm64 have no plain poll or select call, only the variants
    // tested above.
    if (call == SYS_poll || call == SYS_select)
        return true;
#endif
    return false;
}

// What each process of the group is doing, for the report of a hang: its state, the call
// it sleeps in (/proc/PID/syscall: number and arguments) and where in the kernel.
std::string hung_processes(pid_t group)
{
    std::string report = "\nthe processes left:\n";
    DIR* d = opendir("/proc");
    if (!d)
        return report;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        std::ifstream f(dir + "/stat");
        std::string line;
        std::getline(f, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0, pgrp = 0;
        // After the name come state, parent and process group, and only the group decides whether
        // the process is listed. One that ended since the directory was read gives an empty line
        // and was skipped above.
        if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3 || pgrp != group)
            continue;
        std::ifstream sc(dir + "/syscall"), wc(dir + "/wchan");
        std::string call, wchan;
        std::getline(sc, call);
        std::getline(wc, wchan);
        report += line.substr(0, close + 1) + " " + state + ", in " + call + " at " + wchan + "\n";
    }
    closedir(d);
    return report;
}

// Three processes take part: the test holds the master side, a forked leader owns a new session,
// and the program runs as the leader's child in a process group of its own. The leader plays the
// shell: it watches for stops, moves the terminal between the groups and ends the way the job
// ended, so that waiting for the leader yields the program's status.
run_result run_at_terminal(const std::string& program, char** argv, char** envp, const run_options& options)
{
    run_result r;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
        return r;
    }
    std::string slave_name = ptsname(master);
    winsize size{options.rows, options.cols, 0, 0};
    if (options.cols && options.rows)
        ioctl(master, TIOCSWINSZ, &size);
    // Held open here too, so that what was typed and not read can be counted at the end.
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // err carries standard error, job_pipe brings the program's pid back, and fg_pipe takes one
    // byte for each request to continue the job. Close-on-exec keeps the program from inheriting
    // any of these ends; dup2 copies do not carry the flag.
    int err[2], job_pipe[2], fg_pipe[2];
    if (slave < 0 || pipe2(err, O_CLOEXEC) || pipe2(job_pipe, O_CLOEXEC) || pipe2(fg_pipe, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return r;
    }
    pid_t leader = fork();
    if (leader == 0) {
        // Must precede the open: only a session leader without a terminal acquires one by opening
        // it.
        setsid();
        int tty = open(slave_name.c_str(), O_RDWR);  // the session's controlling terminal
        dup2(err[1], 2);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            // The new group is still in the background, and tcsetpgrp from there raises SIGTTOU,
            // which would stop the job before it started. The default is restored since an ignored
            // signal stays ignored across execve.
            std::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(tty, getpid());
            std::signal(SIGTTOU, SIG_DFL);
            std::signal(SIGPIPE, SIG_DFL);
            dup2(tty, 0);
            dup2(tty, 1);
            if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
                _exit(127);
            execve(program.c_str(), argv, envp);
            _exit(127);
        }
        // The program is a grandchild of the test, which can learn its pid only from the leader.
        [[maybe_unused]] ssize_t n = write(job_pipe[1], &job, sizeof job);
        // With the leader's own copy closed, the read below sees the end of the pipe once the test
        // closes its side.
        close(fg_pipe[1]);
        // A stopped job gives the leader the terminal, a byte on fg_pipe gives it back and
        // continues the job; the job's end becomes the leader's.
        std::signal(SIGTTOU, SIG_IGN);
        int status = 0, fg = fg_pipe[0];
        for (;;) {
            pid_t w = waitpid(job, &status, WUNTRACED | WNOHANG);
            if (w == job && WIFSTOPPED(status))
                tcsetpgrp(tty, getpgrp());
            else if (w == job || (w < 0 && errno != EINTR))
                break;
            // The 10 ms timeout also paces the loop; once fg is -1, usleep takes over that part.
            pollfd p{fg, POLLIN, 0};
            if (fg >= 0 && poll(&p, 1, 10) > 0) {
                char c;
                if (read(fg, &c, 1) == 1) {
                    // The terminal is handed over before SIGCONT, or the job could resume in the
                    // background and be stopped again on its first read.
                    tcsetpgrp(tty, job);
                    kill(-job, SIGCONT);
                } else {
                    fg = -1;
                }
            } else if (fg < 0) {
                usleep(10000);
            }
        }
        if (WIFEXITED(status))
            _exit(WEXITSTATUS(status));
        // Repeats the job's death on the leader itself. The default action is restored first,
        // because SIGTTOU, for one, is ignored here; 126 is reached only if the signal did not
        // kill.
        std::signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
        _exit(126);
    }
    // Without closing these write ends the test could not see the end of standard error, and the
    // read of the pid would block if the leader died early.
    close(err[1]);
    close(job_pipe[1]);
    close(fg_pipe[0]);
    pid_t job = -1;
    if (leader < 0 || read(job_pipe[0], &job, sizeof job) != sizeof job) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return r;
    }
    close(job_pipe[0]);
    // pump reads until nothing is left, which on a blocking descriptor would hang at the first
    // empty read.
    fcntl(master, F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    int status = 0;
    bool done = false, timed_out = false;
    // Reads what the terminal and standard error have, for up to ms; notes the leader's end.
    auto pump = [&](int ms) {
        pollfd p[2] = {{master, POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(p, err[0] >= 0 ? 2 : 1, ms);
        char buf[65536];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            r.out.append(buf, size_t(n));
        if (err[0] >= 0) {
            ssize_t n;
            while ((n = read(err[0], buf, sizeof buf)) > 0)
                r.err.append(buf, size_t(n));
            if (n == 0) {
                close(err[0]);
                err[0] = -1;
            }
        }
        // The leader can be reaped only once, so done guards each further waitpid and keeps status
        // intact.
        if (!done && waitpid(leader, &status, WNOHANG) == leader)
            done = true;
    };
    auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
    for (const terminal_step& step : options.steps) {
        // Waits left unset pass at once. The texts are sought in everything received since the
        // start, so one that an earlier step already saw is met immediately.
        auto met = [&] {
            if (!step.wait_output.empty() && r.out.find(step.wait_output) == std::string::npos)
                return false;
            if (!step.wait_error.empty() && r.err.find(step.wait_error) == std::string::npos)
                return false;
            std::string file = options.dir.empty() || step.wait_file[0] == '/' ? step.wait_file : options.dir + "/" + step.wait_file;
            if (!step.wait_file.empty() && access(file.c_str(), F_OK) != 0)
                return false;
            if (step.wait_raw && modes_of(master) != "-icanon -echo")
                return false;
            if (step.wait_line && modes_of(master) != "icanon echo")
                return false;
            if (step.wait_input && !waits_for_input(job))
                return false;
            // Both halves are needed: the leader looks for a stop only about every 10 ms, so the
            // job can be halted while its group still holds the terminal.
            return !step.wait_stopped || (stopped(job) && tcgetpgrp(master) != job);
        };
        // met is asked first, so a condition fulfilled at the last moment still counts. If the
        // program ends, the remaining steps are dropped and r.modes is shorter than steps.
        while (!met() && !done && !(timed_out = late()))
            pump(10);
        if (timed_out || done)
            break;
        r.modes.push_back(modes_of(master));
        if (!step.type.empty() && write(master, step.type.data(), step.type.size()) < 0)
            ADD_FAILURE() << "typing: " << std::strerror(errno);
        if (step.signal)
            kill(job, step.signal);
        if (step.fg && write(fg_pipe[1], "f", 1) != 1)
            ADD_FAILURE() << "fg: " << std::strerror(errno);
        if (step.cols && step.rows) {
            winsize resized{step.rows, step.cols, 0, 0};
            // The kernel tells the terminal's foreground group of a new size with SIGWINCH.
            ioctl(master, TIOCSWINSZ, &resized);
        }
        if (step.act)
            step.act();
        // Nothing read meanwhile: what the program writes fills the terminal's buffers.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.pause_ms);
             !done && std::chrono::steady_clock::now() < until;) {
            done = waitpid(leader, &status, WNOHANG) == leader;
            usleep(10000);
        }
    }
    while (!done && !(timed_out = late()))
        pump(10);
    if (timed_out) {
        // The job has its own process group, so killing the group does not reach the leader, which
        // needs a kill of its own.
        r.err += hung_processes(job);
        kill(-job, SIGKILL);
        kill(leader, SIGKILL);
        waitpid(leader, &status, 0);
    }
    // Collects what arrived between the last read and the end.
    pump(0);
    kill(-job, SIGKILL);  // whatever the job started and left behind
    r.final_modes = modes_of(master);
    // Has to come before the closes. The slave held open since the start also keeps reads of the
    // master from failing when the program closes its side.
    ioctl(slave, FIONREAD, &r.unread);
    close(slave);
    close(master);
    close(fg_pipe[1]);
    if (err[0] >= 0)
        close(err[0]);
    ended(r, status, timed_out, program, options);
    return r;
}

}  // namespace

run_result run_program(const std::string& program, const run_options& options)
{
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
    // These vectors own the text behind argv and envp, so they live until the run is over.
    std::vector<std::string> env_s = child_environment(options.env);
    std::vector<char*> argv = pointers(argv_s), envp = pointers(env_s);
    if (options.terminal)
        return run_at_terminal(program, argv.data(), envp.data(), options);

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    // A program that stops reading must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        // Its own process group, so that a timeout reaches whatever it started.
        setpgid(0, 0);
        std::signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // A pipe reports its end only when no writer is left, so the test must give up its copies of
    // the child's ends.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return {};
    }
    // Done in the child and here, so the group exists whichever runs first; if the child has
    // already reached execve, this call fails without consequence.
    setpgid(pid, pid);
    // A blocking write of a large input could wait for a program that is itself stuck on a full
    // output pipe, with neither side moving.
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    run_result r;
    size_t written = 0;
    int in_fd = in[1];
    // Closing at once lets the program read an end of input instead of waiting for one.
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool timed_out = false;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(options.timeout_seconds);
    const auto signal_at = start + std::chrono::microseconds(options.signal_after_us);
    bool signal_due = options.signal != 0;
    int open_outputs = 2;
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&r.out, &r.err};
    // Ends when both outputs have ended, not when the program exits: a background process that
    // still holds one of them keeps the loop going up to the timeout.
    while (open_outputs > 0) {
        auto now = std::chrono::steady_clock::now();
        if (signal_due && now >= signal_at) {
            kill(pid, options.signal);
            signal_due = false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            timed_out = true;
            r.err += hung_processes(pid);
            kill(-pid, SIGKILL);
            break;
        }
        // Shortens the wait so that poll returns in time for the signal. Rounding up matters: 300
        // µs left become 1 ms, where truncation would give 0 and a busy loop.
        if (signal_due)
            left = std::min(left, std::chrono::ceil<std::chrono::milliseconds>(signal_at - now));
        pollfd p[3];
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0)
                p[n++] = {fds[i], POLLIN, 0};
        if (in_fd >= 0)
            p[n++] = {in_fd, POLLOUT, 0};
        if (poll(p, nfds_t(n), int(left.count())) < 0 && errno != EINTR)
            break;
        for (int k = 0; k < n; ++k) {
            // Any event counts, also a hang-up without data, since only the read that follows
            // finds the end and closes the descriptor.
            if (!p[k].revents)
                continue;
            if (p[k].fd == in_fd) {
                ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
                if (w > 0)
                    written += size_t(w);
                // EAGAIN just waits for the next round. Another error, such as EPIPE from a
                // program that no longer reads, ends the input without failing the test.
                if ((w < 0 && errno != EAGAIN) || written == options.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            int i = p[k].fd == fds[0] ? 0 : 1;
            char buf[65536];
            ssize_t got = read(fds[i], buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i]);
                fds[i] = -1;
                --open_outputs;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    for (int fd : fds)
        if (fd >= 0)
            close(fd);

    int status = 0;
    if (!timed_out) {
        // Both outputs ended; the program itself still gets its bound.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            // A program may close its outputs before the signal is due, so the signal is still
            // delivered from here.
            if (signal_due && std::chrono::steady_clock::now() >= signal_at) {
                kill(pid, options.signal);
                signal_due = false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                timed_out = true;
                r.err += hung_processes(pid);
                kill(-pid, SIGKILL);
                break;
            }
            usleep(1000);
        }
    }
    // SIGKILL has been sent by now, so this wait may block; it reaps the child.
    if (timed_out)
        waitpid(pid, &status, 0);
    // Whatever it started and left behind goes with it.
    kill(-pid, SIGKILL);

    ended(r, status, timed_out, program, options);
    return r;
}

run_result run_shell(const std::string& command, const run_options& options)
{
    run_options o = options;
    // The caller's arguments end up after the command, where sh takes them as $0, $1 and so on:
    // with args {"a", "b"}, $1 is "b".
    o.args.insert(o.args.begin(), {"-c", command});
    return run_program("/bin/sh", o);
}
