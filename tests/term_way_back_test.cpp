// The terminal's way back to the normal screen, on a pipe as small as a terminal's buffer:
// every byte once in order when a signal's handler takes over from the program, bounded
// on a terminal that takes nothing, and going on later from where it stood.
#include "host/term/term_way_back.h"
#include "host/tty_out.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string LEAVE = "\x1b[?1049l";

// A terminal that takes 8 KB at a time: the write end never blocks, as the module's own.
struct small_pipe {
    int fd[2] = {-1, -1};
    small_pipe()
    {
        EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0);
        fcntl(fd[1], F_SETPIPE_SZ, 8192);
        fcntl(fd[1], F_SETFL, O_NONBLOCK);
    }
    ~small_pipe()
    {
        close(fd[0]);
        close(fd[1]);
    }
    // What the pipe holds now.
    std::string drain() const
    {
        std::string got;
        char buf[65536];
        pollfd p{fd[0], POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            ssize_t n = read(fd[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        return got;
    }
};

// The program's output kept meanwhile: numbered lines, so that a line twice shows.
struct kept_output {
    int fd = memfd_create("kept", MFD_CLOEXEC);
    std::string text;
    explicit kept_output(int lines)
    {
        for (int i = 0; i < lines; ++i)
            text += "line " + std::to_string(i) + "\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    }
    ~kept_output() { close(fd); }
};

struct takeover {
    term_way_back* way_back;
    int tty, kept;
    bool done;
} g_takeover;

void take_over(int)
{
    timespec deadline = tty_deadline(GIVE_BACK_MS);
    g_takeover.done = g_takeover.way_back->write(g_takeover.tty, g_takeover.kept, &deadline, nullptr, nullptr);
}

TEST(TermWayBack, ASignalTakesOverFromWhereItStood)
{
    small_pipe tty;
    kept_output kept(20000);
    term_way_back way_back{LEAVE.data(), int(LEAVE.size())};
    way_back.owe_leave(true);
    g_takeover = {&way_back, tty.fd[1], kept.fd, false};
    struct sigaction handler{}, before;
    handler.sa_handler = take_over;
    sigfillset(&handler.sa_mask);
    sigaction(SIGUSR2, &handler, &before);

    // Once part of the way back is out, the signal comes while the program waits for the
    // terminal; the rest is read as the handler writes it.
    std::string got;
    const size_t whole = LEAVE.size() + kept.text.size();
    pthread_t program = pthread_self();
    std::thread reader([&] {
        char buf[4096];
        bool sent = false;
        pollfd p{tty.fd[0], POLLIN, 0};
        while (got.size() < whole && poll(&p, 1, 10000) > 0) {
            ssize_t n = read(tty.fd[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            if (!sent && got.size() >= 16384) {
                sent = true;
                pthread_kill(program, SIGUSR2);
            }
        }
    });
    sigset_t held = tty_hold_signals();
    bool all = way_back.write(tty.fd[1], kept.fd, nullptr, &held, nullptr);
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
    reader.join();
    sigaction(SIGUSR2, &before, nullptr);

    EXPECT_TRUE(all);
    EXPECT_TRUE(g_takeover.done) << "the handler wrote the rest";
    EXPECT_EQ(got.size(), whole);
    EXPECT_TRUE(got == LEAVE + kept.text) << "every byte once, in order";
}

// A terminal that takes nothing holds the way back only until the deadline, and a picture
// being written holds the leave sequence back no longer either; what did not go is still
// owed and goes on from where it stood.
TEST(TermWayBack, BoundedByTheDeadlineAndGoingOnLater)
{
    small_pipe tty;
    kept_output kept(2000);
    term_way_back way_back{LEAVE.data(), int(LEAVE.size())};
    way_back.owe_leave(true);
    std::atomic<bool> drawing{true};
    timespec soon = tty_deadline(100);
    EXPECT_FALSE(way_back.write(tty.fd[1], kept.fd, &soon, nullptr, &drawing));
    EXPECT_EQ(tty.drain(), "") << "the leave sequence in the middle of a picture";

    drawing = false;
    soon = tty_deadline(100);
    EXPECT_FALSE(way_back.write(tty.fd[1], kept.fd, &soon, nullptr, &drawing)) << "nobody reads";
    std::string got = tty.drain();
    EXPECT_GT(got.size(), LEAVE.size());
    EXPECT_LT(got.size(), LEAVE.size() + kept.text.size());

    std::thread reader([&] {
        char buf[4096];
        pollfd p{tty.fd[0], POLLIN, 0};
        while (got.size() < LEAVE.size() + kept.text.size() && poll(&p, 1, 10000) > 0) {
            ssize_t n = read(tty.fd[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
    });
    EXPECT_TRUE(way_back.write(tty.fd[1], kept.fd, nullptr, nullptr, &drawing));
    reader.join();
    EXPECT_TRUE(got == LEAVE + kept.text) << "every byte once, in order";
    EXPECT_TRUE(way_back.write(tty.fd[1], kept.fd, nullptr, nullptr, &drawing));
    EXPECT_EQ(tty.drain(), "") << "nothing owed after all went";
}

}  // namespace
