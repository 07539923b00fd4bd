// tebrin_progsim: serves simulated programmers on pseudo-terminals. Prints the port names
// ("pts/N") one per line in the order the program gives them channels, then the line that points
// the program at them ("export TEBRIN_SERIALCOMM='...'"), and serves until SIGTERM, SIGINT or the
// end of standard input.
#include "sim/progsim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Parses the command line into fault switches for each channel, starts a ProgrammerSim with that
// many channels, prints its ports and the TEBRIN_SERIALCOMM line, then blocks in poll until a
// signal, the end of standard input or a poll error ends it. Fault items are collected for channel
// slots numbered as the program numbers them, and are mapped to the simulator's own channel
// indexes through ProgramChannelOrder only when they are handed over. SIGTERM and SIGINT reach the
// poll loop through the self-pipe g_stopPipe: the handler writes one byte to its write end, which
// wakes the poll on its read end. Any std::exception thrown inside main's try block ends the run
// with the usage line and exit status 2.
int g_stopPipe[2] = {-1, -1};

// Only write is called here, as a handler may only use async-signal-safe calls; its result is
// dropped because a handler has nothing to do on failure.
void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

// Printed both at the head of the help and after every error message.
const char UsageLine[] =
    "usage: tebrin_progsim [--channels N] [--name NAME] [--log] [--ignore-stdin] [--fault [CH:]SWITCH]...\n";

// The whole help, on standard output (--help): one line per option and per switch.
void Help()
{
    std::fputs(UsageLine, stdout);
    std::fputs(
        "Serves simulated Tebrin200Zeq programmers on pseudo-terminals until SIGTERM, SIGINT or the end\n"
        "of standard input. Prints their ports in the order the program gives them channels, then the\n"
        "line \"export TEBRIN_SERIALCOMM='...'\" that points the program at them.\n"
        "\n"
        "Options:\n"
        "  --channels N        serve N programmers (1 to 16; default 1)\n"
        "  --name NAME         the device name every identify answer carries (default Tebrin200Zeq)\n"
        "  --log               print every packet received and every answer to standard error\n"
        "  --ignore-stdin      do not end at the end of standard input (for a background job)\n"
        "  --fault [CH:]SWITCH give channel CH (1..N, numbered as the program numbers its channels;\n"
        "                      default: every channel) a fault or behaviour; repeat for more\n"
        "  --help, -h          this text\n"
        "\n"
        "Switches (numbers decimal or 0x hex):\n"
        "  silent              decode and record commands, but send nothing back\n"
        "  badcheck            answers go out with a wrong check value\n"
        "  short               data replies carry only the first half of their data\n"
        "  bytebybyte          send every frame one byte at a time\n"
        "  split               send every frame in random pieces with random gaps\n"
        "  noise               send 0xFF bytes and random junk before every frame\n"
        "  pace                send at the wire rate of 1,000,000 baud\n"
        "  nonblank            the chip is not blank (its blank check fails)\n"
        "  protected           the chip is read-protected until an erase\n"
        "  noreports           send no progress reports before the replies of on-line operations\n"
        "  nocompletion        the data-block write gets its answer but no completion report\n"
        "  name=TEXT           the device name of this channel's identify answers\n"
        "  delay=MS            wait MS milliseconds before every answer\n"
        "  hangup=FRAMES       drop off USB (close the port) once FRAMES frames were sent\n"
        "  hanguponrestart     drop off USB at a restart command, as a programmer does\n"
        "  run[=MS[/COUNT]]    program a chip on its own every MS ms (default 300), COUNT chips\n"
        "                      (default: no end), sending its reports and completion report\n"
        "  runafterrestart[=MS[/COUNT]]  the same, once a restart command (0x8A) has come\n"
        "  gap=MS              milliseconds between the reports of one chip on its own (default 10)\n"
        "  completion=STATUS   status of the completion reports (default 6, success)\n"
        "  marker=BYTE         first byte of every report (default 0xFD)\n"
        "  error=STATUS/CMD[/SUB[/SKIP]]  answer every command CMD (with sub-code SUB for 0x93;\n"
        "                      0xFF: any) with STATUS instead of acting on it, after serving the\n"
        "                      first SKIP of them (default 0): error=44/0x95 fails every program\n"
        "                      block, error=44/0x95/0xFF/2 only from the third one on\n",
        stdout);
}

// Base 0 takes decimal, 0x hex and leading-zero octal. The whole string must be a number, so "" or
// "12ms" throws, as does a value outside long's range (errno set); "0x95" gives 149.
long Num(const std::string &s)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != 0)
        throw std::invalid_argument("bad number: " + s);
    return v;
}

// Always returns at least one piece and keeps empty ones: "44//2" gives "44", "" and "2", and ""
// gives a single empty string.
std::vector<std::string> Split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

// The key is the text before the first '='. Switches that take no value ignore any value given, an
// unknown key throws, and switches applied later to the same channel override earlier ones.
void ApplySwitch(progsim::ChannelFaults &f, const std::string &sw)
{
    const size_t eq = sw.find('=');
    const std::string key = sw.substr(0, eq);
    const std::string val = eq == std::string::npos ? "" : sw.substr(eq + 1);
    if (key == "silent") f.silent = true;
    else if (key == "badcheck") f.badCheckValue = true;
    else if (key == "short") f.shortDataReply = true;
    else if (key == "bytebybyte") f.byteByByte = true;
    else if (key == "split") f.randomSplit = true;
    else if (key == "noise") f.noise = true;
    else if (key == "pace") f.pace = true;
    else if (key == "nonblank") f.blankChip = false;
    else if (key == "protected") f.protectedChip = true;
    else if (key == "noreports") f.progressReports = false;
    else if (key == "nocompletion") f.noCompletionReport = true;
    else if (key == "name") f.deviceName = val;
    else if (key == "delay") f.replyDelayMs = static_cast<int>(Num(val));
    else if (key == "hangup") f.hangupAfterFrames = static_cast<int>(Num(val));
    else if (key == "hanguponrestart") f.hangupOnRestart = true;
    else if (key == "completion") f.completionStatus = static_cast<uint8_t>(Num(val));
    else if (key == "marker") f.reportMarker = static_cast<uint8_t>(Num(val));
    else if (key == "gap") f.reportGapMs = static_cast<int>(Num(val));
    else if (key == "run" || key == "runafterrestart") {
        f.runOnItsOwn = true;
        // A plain "run" after "runafterrestart" clears runAfterRestart again.
        f.runAfterRestart = key == "runafterrestart";
        // Without a value, runPeriodMs and runCount keep what f already holds (300 and -1 unless
        // set earlier).
        if (!val.empty()) {
            const auto parts = Split(val, '/');
            f.runPeriodMs = static_cast<int>(Num(parts[0]));
            if (parts.size() > 1)
                f.runCount = static_cast<int>(Num(parts[1]));
        }
    } else if (key == "error") {
        // "44/0x95/0xFF/2" gives status 44, command 0x95, sub-code 0xFF and skip 2; with two
        // parts, sub-code and skip keep their current values.
        const auto parts = Split(val, '/');
        if (parts.size() < 2 || parts.size() > 4)
            throw std::invalid_argument("error=STATUS/CMD[/SUB[/SKIP]]");
        f.errorStatusFor = static_cast<int>(Num(parts[0]));
        f.errorCommand = static_cast<uint8_t>(Num(parts[1]));
        if (parts.size() > 2)
            f.errorSubCode = static_cast<uint8_t>(Num(parts[2]));
        if (parts.size() > 3)
            f.errorSkip = static_cast<int>(Num(parts[3]));
    } else {
        throw std::invalid_argument("unknown fault: " + sw);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int channels = 1;
    std::string name;
    bool log = false, ignoreStdin = false;
    std::vector<std::string> faults;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            // Consumes the following argument by advancing i, so the loop does not read it as an
            // option; an option last on the line throws.
            auto next = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            if (a == "--channels") channels = static_cast<int>(Num(next()));
            else if (a == "--name") name = next();
            else if (a == "--fault") faults.push_back(next());
            else if (a == "--log") log = true;
            else if (a == "--ignore-stdin") ignoreStdin = true;
            else if (a == "--help" || a == "-h") {
                Help();
                return 0;
            } else
                throw std::invalid_argument("unknown option: " + a);
        }
        // Checked only after every option is read, so the limit holds whatever order the options
        // came in.
        if (channels < 1 || channels > 16)
            throw std::invalid_argument("--channels takes 1 to 16");

        std::vector<progsim::ChannelFaults> per(static_cast<size_t>(channels));
        // An item without "CH:" goes to every channel; CH is 1-based and must lie in 1..channels.
        for (const auto &item : faults) {
            const size_t colon = item.find(':');
            int from = 0, to = channels - 1;
            std::string sw = item;
            if (colon != std::string::npos) {
                const long ch = Num(item.substr(0, colon));
                if (ch < 1 || ch > channels)
                    throw std::invalid_argument("no channel " + item.substr(0, colon));
                from = to = static_cast<int>(ch - 1);
                sw = item.substr(colon + 1);
            }
            for (int c = from; c <= to; ++c)
                ApplySwitch(per[static_cast<size_t>(c)], sw);
        }

        // The pipe must exist before the handlers go in, since OnSignal writes to g_stopPipe[1];
        // O_CLOEXEC keeps both ends out of any program this process execs.
        if (::pipe2(g_stopPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
        // With SIGPIPE ignored, a write whose reader has gone returns an error instead of ending
        // the process.
        std::signal(SIGPIPE, SIG_IGN);

        progsim::ProgrammerSim sim(channels);
        sim.SetLog(log);
        sim.SetRecording(false);   // nobody reads the records here; --log prints them
        if (!name.empty())
            sim.SetDeviceName(name);
        // The program sorts the port names as text (pts/10 before pts/9) and numbers its channels
        // in that order; channel numbers here follow it, so "--fault 3:..." is the program's C3.
        std::vector<std::string> names;
        for (int c = 0; c < channels; ++c)
            names.push_back(sim.PortName(c));
        // order[k] is the simulator index of the program's channel k+1, so per[k] (filled from
        // 1-based CH numbers) goes to it. Three channels pts/9, pts/10, pts/11 sort as pts/10,
        // pts/11, pts/9, so "--fault 3:silent" lands on pts/9.
        const std::vector<int> order = progsim::ProgramChannelOrder(names);
        std::string map;
        for (size_t k = 0; k < order.size(); ++k) {
            sim.SetFaults(order[k], per[k]);
            std::cout << sim.PortName(order[k]) << '\n';
            // Entries are numbered from VCP0 and joined by ';', e.g.
            // \Device\VCP0=pts/10;\Device\VCP1=pts/11; the single quotes printed around the map
            // keep the shell from eating the backslashes.
            map += (k ? ";" : "") + std::string("\\Device\\VCP") + std::to_string(k) + "=" + sim.PortName(order[k]);
        }
        std::cout << "export TEBRIN_SERIALCOMM='" << map << "'\n";
        // Flushed so a process reading the output gets the ports and the export line while this
        // one keeps running.
        std::cout.flush();
        // Faults are all set before Start, so no byte is served under the default switches.
        sim.Start();

        // A negative descriptor makes poll skip that entry, which is how --ignore-stdin leaves
        // standard input out.
        pollfd fds[2] = {{g_stopPipe[0], POLLIN, 0}, {ignoreStdin ? -1 : STDIN_FILENO, POLLIN, 0}};
        char buf[256];
        for (;;) {
            // A signal can interrupt poll itself; the loop polls again and the byte the handler
            // wrote then wakes it.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            // Any event on the pipe, an error included, stops serving.
            if (fds[0].revents)
                break;
            if (fds[1].revents) {
                const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                // What is read is thrown away; 0 bytes means end of input, and a read error other
                // than EINTR ends the run as well.
                if (n <= 0 && !(n < 0 && errno == EINTR))
                    break;   // end of input: the controlling test is gone
            }
        }
        // Reached on a signal, the end of input, or a poll error other than EINTR.
        sim.Stop();
    } catch (const std::exception &e) {
        // Error text, then the usage line (which ends in a newline), then a pointer to --help.
        std::fprintf(stderr, "tebrin_progsim: %s\n%stebrin_progsim --help lists every option and switch.\n",
                     e.what(), UsageLine);
        return 2;
    }
    return 0;
}
