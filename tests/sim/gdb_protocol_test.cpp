// The GDB server at the packet level, as a table of raw exchanges against `nivara-sim --gdb 0`
// on a small image that stores and loads one word in a loop: framing errors, acknowledgements and
// no-ack mode, a 0x03 while halted, vCont, breakpoints, Z2-Z4 watches with their stop replies,
// bad lengths and fields, register and binary memory writes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "support/command.hpp"

namespace {

using nivara_test::kCodeAddress;

std::string framed(const std::string& payload) {
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<unsigned char>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  return "$" + payload + tail;
}

class Client {
 public:
  bool connect_to(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  void send_raw(const std::string& bytes) {
    (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Everything received until `frames` whole reply frames (or a lone '-') have arrived, or 5 s
  // passed.
  std::string receive(int frames) {
    std::string got;
    for (int i = 0; i < 500; ++i) {
      int complete = 0;
      for (std::size_t hash = got.find('#'); hash != std::string::npos && got.size() >= hash + 3;
           hash = got.find('#', hash + 1))
        ++complete;
      if (complete >= frames || got == "-") break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
};

// Starts `nivara-sim IMAGE --gdb 0 --fast` in the background; its port (0 if it did not start).
int start_simulator(const std::string& image, const std::string& log) {
  nivara_test::run_command("timeout 60 " + nivara_test::sim_command(image + " --gdb 0 --fast") +
                           " >/dev/null 2>" + log + " </dev/null &");
  for (int i = 0; i < 200; ++i) {
    std::smatch m;
    const std::string text = nivara_test::read_file(log);
    if (std::regex_search(text, m, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) return std::stoi(m[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return 0;
}

// Starts the simulator on `image`, its stderr to `log`, and attaches `gdb` in no-ack mode.
void attach_without_acks(Client& gdb, const std::string& image, const std::string& log) {
  const int port = start_simulator(image, log);
  ASSERT_NE(port, 0) << nivara_test::read_file(log);
  ASSERT_TRUE(gdb.connect_to(port));
  gdb.send_raw(framed("QStartNoAckMode"));
  EXPECT_EQ(gdb.receive(1).substr(0, 4), "+$OK");
}

TEST(GdbProtocol, RawPacketTable) {
  // 0x40 movs r1,#0x20; lsls r1,#24; movs r0,#1
  // 0x46 str r0,[r1,#4]; ldr r2,[r1,#4]; adds r0,#1; b 0x46
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("image.elf"), {0x20009000, kCodeAddress | 1},
      {0x2120, 0x0609, 0x2001, 0x6048, 0x684A, 0x3001, 0xE7FB});
  const std::string log = nivara_test::temp_path("sim.log");
  const int port = start_simulator(image, log);
  ASSERT_NE(port, 0) << nivara_test::read_file(log);
  Client gdb;
  ASSERT_TRUE(gdb.connect_to(port));

  const struct {
    const char* what;
    std::string send;   // raw bytes
    std::string reply;  // regex over everything received for it
  } table[] = {
      {"features", "+" + framed("qSupported:swbreak+;hwbreak+"),
       "^\\+\\$PacketSize=4000;qXfer:features:read\\+;qXfer:memory-map:read\\+;"
       "QStartNoAckMode\\+;swbreak\\+;hwbreak\\+;vContSupported\\+;ReverseStep\\+;"
       "ReverseContinue\\+#[0-9a-f]{2}$"},
      {"bad checksum", "$g#00", "^-$"},
      {"noise before a frame", "+++xyz" + framed("?"), "^\\+\\$T05thread:1;#"},
      {"step back before any step", framed("bs"), "^\\+\\$T05replaylog:begin;thread:1;#"},
      {"vCont actions", framed("vCont?"), "^\\+\\$vCont;c;C;s;S;t#"},
      {"vCont step", framed("vCont;s:1;c"), "^\\+\\$T05thread:1;#"},
      {"pc after the step", framed("p0f"), "^\\+\\$42000008#"},
      {"step back", framed("bs"), "^\\+\\$T05thread:1;#"},
      {"pc after the step back", framed("p0f"), "^\\+\\$40000008#"},
      {"continue back with no hit", framed("bc"), "^\\+\\$T05replaylog:begin;thread:1;#"},
      {"not a way back", framed("bx"), "^\\+\\$#00$"},
      {"step again", framed("vCont;s:1"), "^\\+\\$T05thread:1;#"},
      {"interrupt while halted is held", "\x03", "^$"},
      {"held interrupt stops the resume", framed("c"), "^\\+\\$T02thread:1;#"},
      {"write watch", framed("Z2,20000004,4"), "^\\+\\$OK#"},
      {"write watch hit", framed("vCont;c"), "^\\+\\$T05watch:20000004;thread:1;#"},
      {"pc after the store", framed("p0f"), "^\\+\\$48000008#"},
      {"continue back to the store just made", framed("bc"), "^\\+\\$T05watch:20000004;thread:1;#"},
      {"remove write watch", framed("z2,20000004,4"), "^\\+\\$OK#"},
      {"remove it again", framed("z2,20000004,4"), "^\\+\\$E01#"},
      {"read watch", framed("Z3,20000006,1"), "^\\+\\$OK#"},
      {"read watch hit", framed("c"), "^\\+\\$T05rwatch:20000006;thread:1;#"},
      {"pc after the load", framed("p0f"), "^\\+\\$4a000008#"},
      {"access watch", "+" + framed("z3,20000006,1") + framed("Z4,20000004,4"),
       "^\\+\\$OK#[0-9a-f]{2}\\+\\$OK#"},
      {"access watch hit", framed("C05"), "^\\+\\$T05awatch:20000004;thread:1;#"},
      {"hardware breakpoint", framed("z4,20000004,4") + framed("Z1,08000046,2"),
       "^\\+\\$OK#[0-9a-f]{2}\\+\\$OK#"},
      {"hardware breakpoint hit", framed("c"), "^\\+\\$T05hwbreak:;thread:1;#"},
      {"software breakpoint",
       framed("z1,08000046,2") + framed("Z0,0800004a,2") + framed("S05;0800004a"),
       "^\\+\\$OK#[0-9a-f]{2}\\+\\$OK#[0-9a-f]{2}\\+\\$T05thread:1;#"},
      {"software breakpoint hit", framed("c"), "^\\+\\$T05swbreak:;thread:1;#"},
      {"m without a length", framed("m8000000"), "^\\+\\$E01#"},
      {"m length of nine digits", framed("m0,123456789"), "^\\+\\$E01#"},
      {"M bytes short of the length", framed("M20000000,4:0011"), "^\\+\\$E01#"},
      {"M into flash", framed("M08000000,2:0000"), "^\\+\\$E0d#"},
      {"flash as it was", framed("m08000000,4"), "^\\+\\$00900020#"},
      {"M past the end of SRAM", framed("M20008ffe,4:01020304"), "^\\+\\$E14#"},
      {"none of it written", framed("m20008ffc,4"), "^\\+\\$00000000#"},
      {"G of one byte", framed("G00"), "^\\+\\$E01#"},
      {"register out of range", framed("p99"), "^\\+\\$E00#"},
      {"unknown Z type", framed("Z9,0,0"), "^\\+\\$#00$"},
      {"watch of no bytes", framed("Z2,20000000,0"), "^\\+\\$E01#"},
      {"unknown packet", framed("Jxyz"), "^\\+\\$#00$"},
      {"xPSR write", framed("P10=00000061"), "^\\+\\$OK#"},
      {"xPSR read back", framed("p10"), "^\\+\\$00000061#"},
      {"primask write", framed("P13=01000000"), "^\\+\\$OK#"},
      {"primask read back", framed("p13"), "^\\+\\$01000000#"},
      {"binary write with escapes", framed("X20000010,2:}\x03}\x04"), "^\\+\\$OK#"},
      {"bytes as unescaped", framed("m20000010,2"), "^\\+\\$2324#"},
      {"memory map", framed("qXfer:memory-map:read::0,fff"),
       "^\\+\\$l<\\?xml .*<memory type=\"flash\" start=\"0x8000000\" length=\"0x20000\">.*"
       "<memory type=\"ram\" start=\"0x20000000\" length=\"0x9000\"/>"
       "<memory type=\"rom\" start=\"0x1fff0000\" length=\"0x8000\"/>"},
      {"the unique ID", framed("m1fff7590,c"), "^\\+\\$0{24}#"},
      {"target description", framed("qXfer:features:read:target.xml:0,fff"),
       "org\\.gnu\\.gdb\\.arm\\.m-system.*name=\"msp\".*name=\"control\""},
      {"unknown monitor command", framed("qRcmd,666f6f"),
       "^\\+\\$756e6b6e6f776e206d6f6e69746f7220636f6d6d616e64"},  // "unknown monitor command"
      {"no-ack mode", framed("QStartNoAckMode"), "^\\+\\$OK#"},
      {"no ack any more", framed("?"), "^\\$T05"},
      {"bad checksum without ack", "$g#00" + framed("qC"), "^\\$E\\.[^#]*checksum[^#]*#..\\$QC1#"},
      {"frame over 64 KiB", "$" + std::string(70000, 'a'), "^\\$E\\.[^#]*64 KiB[^#]*#"},
      {"kill", framed("vKill;1"), "^\\$OK#"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    gdb.send_raw(row.send);
    // One reply per frame sent (a '-' ends the wait for a bad checksum), none for a 0x03.
    int frames = 0;
    for (std::size_t at = row.send.find('$'); at != std::string::npos;
         at = row.send.find('$', at + 1))
      ++frames;
    const std::string got = frames == 0 ? std::string() : gdb.receive(frames);
    EXPECT_TRUE(std::regex_search(got, std::regex(row.reply))) << "got: " << got;
  }
  // After vKill the simulator ends: a new connection is refused.
  bool refused = false;
  for (int i = 0; i < 100 && !refused; ++i) {
    Client late;
    refused = !late.connect_to(port);
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(refused) << nivara_test::read_file(log);
}

// A lockup stops with SIGSEGV after its cause as console output; continuing with the signal
// (what gdb sends next) stops again the same way instead of wedging.
TEST(GdbProtocol, LockupIsReportedAndContinuingKeepsAnswering) {
  // udf #0 with no HardFault vector: the fault cannot be taken.
  const std::string image = nivara_test::write_thumb_image(
      nivara_test::temp_path("image.elf"), {0x20009000, kCodeAddress | 1}, {0xDE00});
  const std::string log = nivara_test::temp_path("sim.log");
  Client gdb;
  ASSERT_NO_FATAL_FAILURE(attach_without_acks(gdb, image, log));
  for (const char* resume : {"vCont;c", "C0b"}) {
    SCOPED_TRACE(resume);
    gdb.send_raw(framed(resume));
    const std::string got = gdb.receive(2);
    // "nivara-sim: lockup at 0x" in hex, then the stop.
    EXPECT_TRUE(std::regex_search(
        got, std::regex("^\\$O6e69766172612d73696d3a206c6f636b7570206174203078[0-9a-f]*#"
                        "[0-9a-f]{2}\\$T0bthread:1;#")))
        << got;
  }
  gdb.send_raw(framed("vKill"));
  EXPECT_EQ(gdb.receive(1).substr(0, 3), "$OK");
}

// r0 from a `p0` reply: the register's bytes in target (little-endian) order.
std::uint32_t r0_of(const std::string& reply) {
  std::smatch m;
  if (!std::regex_search(reply, m, std::regex("\\$([0-9a-f]{8})#"))) return 0;
  const std::uint32_t bytes = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
  return __builtin_bswap32(bytes);
}

// A long run back (here over about a second of host time's worth of history) stops at a 0x03
// with SIGINT at a state of the history, and the session goes on from there both ways. The loop
// counts its passes in r0, so r0 says where in the history the board stands.
TEST(GdbProtocol, InterruptStopsARunBack) {
  // 0x40 movs r0,#0; 0x42 adds r0,#1; b 0x42
  const std::string image =
      nivara_test::write_thumb_image(nivara_test::temp_path("image.elf"),
                                     {0x20009000, kCodeAddress | 1}, {0x2000, 0x3001, 0xE7FD});
  const std::string log = nivara_test::temp_path("sim.log");
  Client gdb;
  ASSERT_NO_FATAL_FAILURE(attach_without_acks(gdb, image, log));
  const auto exchange = [&](const std::string& send) {
    gdb.send_raw(send);
    return gdb.receive(1);
  };
  const auto interrupted = [&](const std::string& resume, int after_ms) {
    gdb.send_raw(framed(resume));
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    return exchange("\x03");
  };

  EXPECT_TRUE(interrupted("c", 1500).starts_with("$T02thread:1;")) << nivara_test::read_file(log);
  const std::uint32_t ran_to = r0_of(exchange(framed("p0")));
  // With no breakpoint the scan would go back over the whole history.
  EXPECT_TRUE(interrupted("bc", 150).starts_with("$T02thread:1;"));
  const std::uint32_t back_to = r0_of(exchange(framed("p0")));
  EXPECT_GT(back_to, 0u);
  EXPECT_LT(back_to, ran_to);
  EXPECT_TRUE(exchange(framed("bs")).starts_with("$T05thread:1;"));
  EXPECT_LE(ran_to - r0_of(exchange(framed("p0"))), ran_to - back_to + 1);
  EXPECT_TRUE(interrupted("c", 100).starts_with("$T02thread:1;"));
  EXPECT_GT(r0_of(exchange(framed("p0"))), back_to);
  gdb.send_raw(framed("vKill"));
  EXPECT_EQ(gdb.receive(1).substr(0, 3), "$OK");
}

}  // namespace
