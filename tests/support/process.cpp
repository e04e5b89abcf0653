#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int SANITIZER_STATUS = 86;

// The test's environment with the options' assignments over it. The sanitizers keep the
// options they were given and report with a status of their own.
std::vector<std::string> child_environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    auto set = [&](const std::string& assignment) {
        std::string name = assignment.substr(0, assignment.find('=') + 1);
        for (auto& e : env) {
            if (e.rfind(name, 0) == 0) {
                e = assignment;
                return;
            }
        }
        env.push_back(assignment);
    };
    for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* old = std::getenv(var);
        std::string value = old && *old ? std::string(old) + ":" : std::string();
        set(std::string(var) + "=" + value + "exitcode=" + std::to_string(SANITIZER_STATUS));
    }
    for (const auto& a : extra)
        set(a);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

bool sanitizer_report(const std::string& err)
{
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

}  // namespace

run_result run_program(const std::string& program, const run_options& options)
{
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_s = child_environment(options.env);
    std::vector<char*> argv = pointers(argv_s), envp = pointers(env_s);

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
    setpgid(pid, pid);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    run_result r;
    size_t written = 0;
    int in_fd = in[1];
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    int open_outputs = 2;
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&r.out, &r.err};
    while (open_outputs > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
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
            if (!p[k].revents)
                continue;
            if (p[k].fd == in_fd) {
                ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
                if (w > 0)
                    written += size_t(w);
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
            if (std::chrono::steady_clock::now() >= deadline) {
                timed_out = true;
                kill(-pid, SIGKILL);
                break;
            }
            usleep(1000);
        }
    }
    if (timed_out)
        waitpid(pid, &status, 0);
    // Whatever it started and left behind goes with it.
    kill(-pid, SIGKILL);

    if (timed_out) {
        r.status = 124;
        ADD_FAILURE() << program << " still ran after " << options.timeout_seconds << " s; standard error:\n" << r.err;
    } else if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    } else {
        r.signal = WTERMSIG(status);
    }
    if (r.status == SANITIZER_STATUS || sanitizer_report(r.err))
        ADD_FAILURE() << program << ": a sanitizer report\n" << r.err;
    return r;
}

run_result run_shell(const std::string& command, const run_options& options)
{
    run_options o = options;
    o.args.insert(o.args.begin(), {"-c", command});
    return run_program("/bin/sh", o);
}
