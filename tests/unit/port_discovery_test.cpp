#include "platform/port_holders.h"
#include "platform/serial_port_calls.h"
#include "platform/serial_port_map.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using tebrin::port::ParseSerialCommMap;
using tebrin::port::TSerialCommEntry;

// A pseudo-terminal whose slave side stands for a port ("pts/N").
struct Pty {
    int Master = -1;
    int Slave = -1;
    std::string Name;
    Pty()
    {
        if (::openpty(&Master, &Slave, nullptr, nullptr, nullptr) == 0)
            Name = std::string(::ptsname(Master)).substr(5);
        // The slave stays open here only so the terminal exists; the port test opens its own.
    }
    ~Pty()
    {
        ::close(Slave);
        ::close(Master);
    }
};

class ScopedEnv {
public:
    explicit ScopedEnv(const std::string &value) { ::setenv("TEBRIN_SERIALCOMM", value.c_str(), 1); }
    ~ScopedEnv() { ::unsetenv("TEBRIN_SERIALCOMM"); }
};

TEST(SerialCommMap, ParsesPairsInOrder)
{
    const auto map = ParseSerialCommMap(
        "\\Device\\VCP0=pts/3; \\Device\\Serial0 = ttyS0;\\Device\\VCP1=/dev/ttyUSB1;;broken;=pts/4;"
        "\\Device\\VCP2=;\\Device\\VCP3=/tmp/x;\\Device\\VCP4=../etc/passwd;\\Device\\VCP5=pts/../../x;"
        // A list written over several lines of a script, one from a Windows editor, and an item
        // whose '=' was left out.
        "\n\\Device\\VCP6=pts/5\r\n;\r\n\\Device\\VCP7 pts/6\n");
    // Items without a name are no entries; a named port that is empty or leaves /dev, or an item
    // that names no port at all, is listed with its reason, so that the search can name it.
    const struct {
        const char *name, *port, *refused;
    } expected[] = {
        {"\\Device\\VCP0", "pts/3", ""},
        {"\\Device\\Serial0", "ttyS0", ""},
        {"\\Device\\VCP1", "ttyUSB1", ""},
        {"broken", "broken", "no port is named"},
        {"\\Device\\VCP2", "\\Device\\VCP2=", "no port is named"},
        {"\\Device\\VCP3", "/tmp/x", "not a port under /dev"},
        {"\\Device\\VCP4", "../etc/passwd", "not a port under /dev"},
        {"\\Device\\VCP5", "pts/../../x", "not a port under /dev"},
        {"\\Device\\VCP6", "pts/5", ""},
        {"\\Device\\VCP7 pts/6", "\\Device\\VCP7 pts/6", "no port is named"},
    };
    ASSERT_EQ(map.size(), std::size(expected));
    for (size_t i = 0; i < map.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(map[i].ValueName, expected[i].name);
        EXPECT_EQ(map[i].PortName, expected[i].port);
        EXPECT_EQ(map[i].Refused, expected[i].refused);
    }
    EXPECT_TRUE(ParseSerialCommMap("").empty());
}

TEST(FindVcpPortList, ListsVirtualPortsThatOpenNow)
{
    Pty a, b, c, held, other;
    ASSERT_FALSE(other.Name.empty());
    const int holder = tebrin::port::OpenSerialPort(held.Name);   // as an open channel holds it
    ASSERT_GT(holder, 0);
    const ScopedEnv env("\\Device\\VCP0=" + c.Name + ";\\Device\\Serial0=" + other.Name +
                        ";\\Device\\VCP1=/dev/" + a.Name + ";\\Device\\VCP2=" + held.Name +
                        ";\\device\\vcp3=" + b.Name + ";\\Device\\VCP4=pts/999999;\\Device\\VC=" +
                        b.Name + ";\\Device\\VCP5=null;\\Device\\VCP6=/tmp/ttyUSB3");
    // Map order; a port held elsewhere, a vanished port, a non-terminal and names that begin
    // otherwise (letter case counts) are left out.
    EXPECT_EQ(FindVcpPortList(), (std::vector<std::string>{c.Name, a.Name}));
    // Each listed port left out says why, in the system's words; the other names are not listed.
    const TVcpPortScan scan = ScanVcpPorts();
    ASSERT_EQ(scan.Held.size(), 1u);
    EXPECT_EQ(scan.Held[0].PortName, held.Name);
    ASSERT_EQ(scan.Failed.size(), 3u);
    EXPECT_EQ(scan.Failed[0].PortName, "pts/999999");
    EXPECT_EQ(scan.Failed[0].Reason, std::strerror(ENOENT));
    EXPECT_EQ(scan.Failed[1].PortName, "null");
    EXPECT_EQ(scan.Failed[1].Reason, std::strerror(ENOTTY));
    EXPECT_EQ(scan.Failed[2].PortName, "/tmp/ttyUSB3");
    EXPECT_EQ(scan.Failed[2].Reason, "not a port under /dev");

    // Each listed port was released at once: it opens again.
    const int again = tebrin::port::OpenSerialPort(c.Name);
    EXPECT_GT(again, 0);
    tebrin::port::CloseSerialPort(again);
    tebrin::port::CloseSerialPort(holder);
    EXPECT_EQ(FindVcpPortList().size(), 3u);
}

TEST(FindVcpPortList, PortHeldByAnotherProgramIsSkipped)
{
    // Another program holding the port as the serial component does (lock and TIOCEXCL), and
    // one that opened it plainly, as a terminal program or a script does: no lock to see.
    // Each lets go as a program that ends: the component takes the terminal's exclusive mode
    // off again, which a pseudo-terminal would otherwise keep while its master is open.
    const struct {
        const char *how;
        int (*open)(const std::string &name);
        void (*close)(int fd);
    } holders[] = {
        {"locked", [](const std::string &name) { return tebrin::port::OpenSerialPort(name); },
         [](int fd) { tebrin::port::CloseSerialPort(fd); }},
        {"plain", [](const std::string &name) { return ::open(("/dev/" + name).c_str(), O_RDWR | O_NOCTTY); },
         [](int fd) { ::close(fd); }},
    };
    for (const auto &h : holders) {
        SCOPED_TRACE(h.how);
        Pty free, held;
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Holds the port until told to stop, and nothing else: the slaves this process kept
            // open would count as held too.
            ::close(release[1]);
            ::close(free.Slave);
            ::close(held.Slave);
            ::prctl(PR_SET_NAME, "tebrin_holder");
            const int fd = h.open(held.Name);
            const char ok = fd > 0 ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1);
            if (fd > 0)
                h.close(fd);
            ::_exit(0);
        }
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 1);
        const ScopedEnv env("\\Device\\VCP0=" + held.Name + ";\\Device\\VCP1=" + free.Name);
        EXPECT_EQ(FindVcpPortList(), std::vector<std::string>{free.Name});
        // Left out with a word: the port and who holds it.
        const TVcpPortScan scan = ScanVcpPorts();
        ASSERT_EQ(scan.Held.size(), 1u);
        EXPECT_EQ(scan.Held[0].PortName, held.Name);
        ASSERT_EQ(scan.Held[0].Holders.size(), 1u);
        EXPECT_EQ(scan.Held[0].Holders[0].Pid, child);
        EXPECT_EQ(scan.Held[0].Holders[0].Name, "tebrin_holder");
        ::close(release[1]);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(FindVcpPortList(), (std::vector<std::string>{held.Name, free.Name}));
        EXPECT_TRUE(ScanVcpPorts().Held.empty());
        for (int fd : {ready[0], ready[1], release[0]})
            ::close(fd);
    }
}

// Scans the ports as an account without root's privileges (nobody, when this runs as root), in a
// child process: the kernel refuses such an account a port whose mode forbids it, and a terminal
// another has made exclusive (TIOCEXCL), both of which root passes. The child answers one line
// per port: "port <name>", "held <name>" or "failed <name>:<reason>"; empty with `why` set when
// it could not give up root.
std::string ScanUnprivileged(const std::string &procRoot, std::string &why)
{
    int out[2];
    if (::pipe(out) != 0) {
        why = "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::geteuid() == 0) {
            constexpr uid_t Nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
                ::_exit(3);
        }
        std::string text;
        const TVcpPortScan scan = ScanVcpPorts(procRoot);
        for (const auto &p : scan.Ports)
            text += "port " + p + "\n";
        for (const auto &h : scan.Held)
            text += "held " + h.PortName + "\n";
        for (const auto &f : scan.Failed)
            text += "failed " + f.PortName + ":" + f.Reason + "\n";
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        why = "the scanning process could not give up root's privileges";
    return text;
}

// A port the account may not open is left out with the system's reason; a terminal that another
// made exclusive refuses the open ("busy") and is held, also where /proc shows no holder.
TEST(FindVcpPortList, RefusedAndExclusivePortsAsAnOrdinaryAccount)
{
    Pty free, refused, exclusive;
    ASSERT_FALSE(exclusive.Name.empty());
    // Open to any account but for the mode under test.
    ASSERT_EQ(::fchmod(free.Slave, 0666), 0);
    ASSERT_EQ(::fchmod(exclusive.Slave, 0666), 0);
    ASSERT_EQ(::fchmod(refused.Slave, 0000), 0);
    ASSERT_EQ(::ioctl(exclusive.Slave, TIOCEXCL), 0);
    char tmpl[] = "/tmp/tebrin_noproc_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const ScopedEnv env("\\Device\\VCP0=" + free.Name + ";\\Device\\VCP1=" + refused.Name + ";\\Device\\VCP2=" +
                        exclusive.Name);
    std::string why;
    const std::string seen = ScanUnprivileged(tmpl, why);
    ::ioctl(exclusive.Slave, TIOCNXCL);
    ::rmdir(tmpl);
    if (!why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(seen, "port " + free.Name + "\nheld " + exclusive.Name + "\nfailed " + refused.Name + ":" +
                        std::strerror(EACCES) + "\n");
}

// A /proc-shaped tree: fd links of other processes name devices, whatever the name they use;
// our own process, folders that are not processes and descriptor folders that cannot be read
// do not count. Each holder comes with its command name where the tree has one.
TEST(ProcessesHolding, ReadsOtherProcessesFdLinks)
{
    Pty a, b, c;
    struct stat sa {}, sb {}, sc {};
    ASSERT_EQ(::stat(("/dev/" + a.Name).c_str(), &sa), 0);
    ASSERT_EQ(::stat(("/dev/" + b.Name).c_str(), &sb), 0);
    ASSERT_EQ(::stat(("/dev/" + c.Name).c_str(), &sc), 0);
    char tmpl[] = "/tmp/tebrin_proc_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string self = std::to_string(::getpid());
    const auto link = [&](const std::string &proc, const std::string &fd, const std::string &target) {
        ::mkdir((root + "/" + proc).c_str(), 0755);
        ::mkdir((root + "/" + proc + "/fd").c_str(), 0755);
        ASSERT_EQ(::symlink(target.c_str(), (root + "/" + proc + "/fd/" + fd).c_str()), 0);
    };
    const auto comm = [&](const std::string &proc, const std::string &text) {
        std::ofstream(root + "/" + proc + "/comm") << text;
    };
    link("4242", "0", "/dev/null");
    link("4242", "7", "/dev/" + a.Name);
    link("4242", "8", "/dev/" + a.Name);   // twice in one process: one holder
    comm("4242", "minicom\n");
    link(self, "3", "/dev/" + b.Name);
    link("net", "3", "/dev/" + b.Name);
    link("0042", "3", "/dev/" + b.Name);
    // A link to a link still names the device it ends at; no comm file: no name.
    ASSERT_EQ(::symlink(("/dev/" + c.Name).c_str(), (root + "/alias").c_str()), 0);
    link("4343", "9", root + "/alias");
    link("4545", "1", "/dev/" + c.Name);
    comm("4545", std::string("sc\x1bript\n"));   // shown as it is, but printable
    // Not a folder to read, as for a process of another account.
    ::mkdir((root + "/4444").c_str(), 0755);
    ::close(::open((root + "/4444/fd").c_str(), O_CREAT | O_WRONLY, 0600));

    const std::set<dev_t> wanted{sa.st_rdev, sb.st_rdev, sc.st_rdev};
    auto holders = tebrin::port::ProcessesHolding(wanted, root, ::getpid());
    ASSERT_EQ(holders.size(), 2u);
    ASSERT_EQ(holders[sa.st_rdev].size(), 1u);
    EXPECT_EQ(holders[sa.st_rdev][0].Pid, 4242);
    EXPECT_EQ(holders[sa.st_rdev][0].Name, "minicom");
    ASSERT_EQ(holders[sc.st_rdev].size(), 2u);
    std::set<std::pair<pid_t, std::string>> onC;
    for (const auto &h : holders[sc.st_rdev])
        onC.insert({h.Pid, h.Name});
    EXPECT_EQ(onC, (std::set<std::pair<pid_t, std::string>>{{4343, ""}, {4545, "sc?ript"}}));
    EXPECT_EQ(holders.count(sb.st_rdev), 0u);
    EXPECT_TRUE(tebrin::port::ProcessesHolding(wanted, root + "/none", ::getpid()).empty());
    std::filesystem::remove_all(root);
}

TEST(FindVcpPortList, EmptyMap)
{
    const ScopedEnv env("");
    EXPECT_TRUE(FindVcpPortList().empty());
}

} // namespace
