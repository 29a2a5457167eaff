// Connections through the exported interface, against peers in child processes on
// 127.0.0.1, ::1 and a private pipe directory: connect orders, transfers, a peer that
// closes, stalls, is killed mid-message or sends more than the buffer holds, time-outs,
// node information, name parsing, DECnet without its library, and the dump.
#include <gtest/gtest.h>
#include <sql_nelo/ipc.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "output_capture.h"
#include "peer.h"

namespace {

using ipc_test::Peer;
using Clock = std::chrono::steady_clock;

// The descriptor points into the storage of s and copies nothing, so the string must outlive it.
// That is why callers keep a named std::string beside each descriptor instead of passing a
// temporary. The length field has 16 bits, so s may hold at most 65535 characters.
dsc_descriptor text(const std::string& s) {
  return dsc_descriptor{static_cast<uint16_t>(s.size()), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(s.data())};
}

// The service is given as the port number in decimal, so no entry in the services database is
// needed. The checks are EXPECT and not ASSERT because ASSERT returns without a value and cannot
// be used in a function that returns one. After a failed check the caller still gets the token and
// runs on.
uint32_t tcp_connection(const std::string& node, int port) {
  uint32_t token = 0;
  EXPECT_EQ(nelo_ipc_allocate(&token, NELO_IPC_TCPIP, std::to_string(port).c_str()), 1u);
  dsc_descriptor n = text(node);
  EXPECT_EQ(nelo_ipc_set_node(token, &n), 1u);
  return token;
}

// The lines of the dump of the connection of token.
std::vector<std::string> dump_of(uint32_t token) {
  // The capture must be in place before the dump writes its lines. The return value is copied from
  // it before its destructor puts the previous output routine back.
  ipc_test::OutputCapture out;
  void* block = nullptr;
  EXPECT_EQ(nelo_token_lookup(token, 1, &block), 1u);
  nelo_ipc_dump_connection(static_cast<nelo_ipc_connection*>(block));
  return out.lines;
}

// Makes one receive of at most size bytes. The result can be shorter than what the peer sent, so
// callers that need a whole message must loop, as round_trip does.
std::string receive_text(uint32_t token, uint32_t size, cond_value* status) {
  std::string buffer(size, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes received. The resize
  // below then cuts the zero filling off the end.
  uint32_t length = size;
  *status = nelo_ipc_receive_message(token, &length, buffer.data(), nullptr);
  buffer.resize(length);
  return buffer;
}

// Sends text and collects the echo of it; what came back.
std::string round_trip(uint32_t token, const std::string& message) {
  EXPECT_EQ(nelo_ipc_send_message(token, static_cast<uint32_t>(message.size()), message.data(), nullptr), 1u);
  // A stream may hand back the echo in several pieces, so the loop collects until the full length
  // is there. Any status other than 1 ends it too, so a broken connection gives a short text that
  // fails the caller's comparison.
  cond_value st = 1;
  std::string got;
  while (got.size() < message.size() && st == 1) got += receive_text(token, 64, &st);
  return got;
}

TEST(IpcNames, NetworkTypeNames) {
  // Type numbers start at 1, so type t has its name at index t - 1. The null checks for 0 and 7
  // test the numbers just outside both ends of the range.
  const char* expected[] = {"Local", "Network", "DECnet", "TCP/IP", "Server", "Windows/NT Named Pipe"};
  for (uint32_t t = 1; t <= 6; ++t) EXPECT_STREQ(nelo_ipc_get_nettype_name(t), expected[t - 1]);
  EXPECT_EQ(nelo_ipc_get_nettype_name(0), nullptr);
  EXPECT_EQ(nelo_ipc_get_nettype_name(7), nullptr);
}

// Positions count from 1 and include both ends: in "MYSERV@OTHERNODE" the service is 1 to 6, the
// "@" is 7 and the node is 8 to 16. Kind 1 goes with a node that means this host and has node
// positions 0 and 0. Kind 2 goes with another node, whose positions are filled in.
TEST(IpcNames, ParsingTable) {
  struct Case {
    const char* name;
    cond_value status;
    // The defaults let the rows for refused names stop after the status. Their positions are not
    // compared, because the loop goes on to the next row first.
    uint32_t kind = 0, node_start = 0, node_end = 0, service_start = 0, service_end = 0;
  } cases[] = {
      {"0::MYSERV", 1, 1, 0, 0, 4, 9},
      {"OTHERNODE::MYSERV", 1, 2, 1, 9, 12, 17},
      {"MYSERV@OTHERNODE", 1, 2, 8, 16, 1, 6},
      {"MYSERV@localhost", 1, 1, 0, 0, 1, 6},
      {"127.0.0.1::S", 1, 1, 0, 0, 12, 12},
      {"0::OTHERNODE::S", 1, 2, 4, 12, 15, 15},
      {"S@0@OTHER", 1, 2, 5, 9, 1, 1},      // the last "@" is looked at first
      {"a::b@zz.invalid", 1, 2, 6, 15, 4, 4},  // "@" nodes before "::" nodes
      {"JUSTASERVICE", 1, 1, 0, 0, 1, 12},
      {"::X", NELO$_INVALID_NAME},
      {"X::", NELO$_INVALID_NAME},
      {"", NELO$_INVALID_NAME},
      {"@", NELO$_INVALID_NAME},
      {"S@", NELO$_INVALID_NAME},
      {"@N", NELO$_INVALID_NAME},
      {"0::::S", NELO$_INVALID_NAME},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    dsc_descriptor d = text(name);
    // No row expects 99, so an output that a successful parse leaves unwritten fails its
    // comparison.
    uint32_t kind = 99, ns = 99, ne = 99, ss = 99, se = 99;
    ASSERT_EQ(nelo_ipc_parse_name(&d, &kind, &ns, &ne, &ss, &se), c.status) << name;
    if (c.status != 1) continue;
    EXPECT_EQ(kind, c.kind) << name;
    EXPECT_EQ(ns, c.node_start) << name;
    EXPECT_EQ(ne, c.node_end) << name;
    EXPECT_EQ(ss, c.service_start) << name;
    EXPECT_EQ(se, c.service_end) << name;
  }
}

TEST(IpcNames, LocalHostServicesAndAddresses) {
  char buffer[256];
  ASSERT_EQ(nelo_ipc_localhost(NELO_IPC_TCPIP, buffer, sizeof buffer), 1u);
  EXPECT_GT(std::strlen(buffer), 0u);
  // Room for two characters and the terminator: a longer host name is cut to fit, still ends in a
  // zero byte and still returns 1.
  char tiny[3];
  ASSERT_EQ(nelo_ipc_localhost(NELO_IPC_TCPIP, tiny, sizeof tiny), 1u);
  EXPECT_LE(std::strlen(tiny), 2u);
  ASSERT_EQ(nelo_ipc_localhost(NELO_IPC_DECNET, buffer, sizeof buffer), 1u);
  EXPECT_STREQ(buffer, "0");  // no DECnet library here
  EXPECT_EQ(nelo_ipc_localhost(9, buffer, sizeof buffer), NELO$_UNKNOWN_NODE);
  // The port comes back in network byte order, hence htons. On a little-endian machine 22 (0x0016)
  // is returned as 0x1600. An unknown service gives 0.
  EXPECT_EQ(nelo_ipc_service_to_port("ssh"), htons(22));
  EXPECT_EQ(nelo_ipc_service_to_port("no-such-service-here"), 0);
  uint8_t address[4] = {};
  // This function reports success as 0 and failure as 1, the opposite of the condition values
  // elsewhere in these tests, where 1 is success.
  EXPECT_EQ(nelo_ipc_host_to_ipaddr("127.0.0.1", address), 0);
  EXPECT_EQ(address[0], 127);
  EXPECT_EQ(nelo_ipc_host_to_ipaddr("zz.invalid", address), 1);
  EXPECT_TRUE(nelo_ipc_is_local_ipaddr(htonl(INADDR_LOOPBACK)));
  EXPECT_FALSE(nelo_ipc_is_local_ipaddr(htonl(0xC0000201)));  // 192.0.2.1, documentation range
  // Starts at a value other than 0, so the check below shows that the call wrote it.
  cond_value secondary = 7;
  EXPECT_EQ(nelo_ipc_nt_init_winsock(&secondary), 1u);
  EXPECT_EQ(secondary, 0u);
  EXPECT_EQ(nelo_dnet_service_to_object_number("ZelServer"), 35u);
  EXPECT_EQ(nelo_dnet_service_to_object_number("Other"), 0u);
}

TEST(IpcConnection, AllocationAndNodeRules) {
  uint32_t token = 0;
  EXPECT_EQ(nelo_ipc_allocate(&token, 7, "S"), NELO$_INVALID_ARGUMENT);
  EXPECT_EQ(nelo_ipc_allocate(&token, 0, "S"), NELO$_INVALID_ARGUMENT);
  ASSERT_EQ(nelo_ipc_allocate(&token, NELO_IPC_TCPIP, "5000"), 1u);
  // The second name carries access data in quotes, which set_node refuses. The refusal must leave
  // the node set just before it unchanged.
  std::string good = "somehost", quoted = "node\"user pw\"";
  dsc_descriptor g = text(good), q = text(quoted);
  ASSERT_EQ(nelo_ipc_set_node(token, &g), 1u);
  EXPECT_EQ(nelo_ipc_set_node(token, &q), 0x056EFDDCu);
  char node[32], peer[32];
  // Both lengths go in as the room in the buffer and come back as the length of the name, so they
  // must be set again before a further call. Below, room for 4 is too little for the 8 characters
  // of "somehost", which gives the truncation status.
  uint32_t nl = sizeof node, pl = sizeof peer;
  ASSERT_EQ(nelo_ipc_get_node(token, node, &nl, peer, &pl), 1u);
  EXPECT_EQ(std::string(node, nl), "somehost");  // the old node stays
  EXPECT_EQ(pl, 0u);                              // not connected: no peer
  nl = 4;
  EXPECT_EQ(nelo_ipc_get_node(token, node, &nl, peer, &pl), NELO$_STRTRU);
  // The 9 shows that the transport is really written: it is 0 as long as no connection is made,
  // whatever type was asked for.
  uint32_t type = 0, transport = 9;
  EXPECT_EQ(nelo_ipc_get_nettype(token, &type, &transport), 1u);
  EXPECT_EQ(type, NELO_IPC_TCPIP);
  EXPECT_EQ(transport, 0u);
  EXPECT_EQ(nelo_ipc_free_connection(token), 1u);
  uint32_t local = 0;
  ASSERT_EQ(nelo_ipc_allocate(&local, NELO_IPC_LOCAL, "S"), 1u);
  EXPECT_EQ(nelo_ipc_set_node(local, &g), NELO$_INVALID_ARGUMENT);
  uint32_t server = 0;
  // A server connection can be allocated, but it is refused as the calling side of a connect.
  ASSERT_EQ(nelo_ipc_allocate(&server, NELO_IPC_SERVER, "S"), 1u);
  EXPECT_EQ(nelo_ipc_connect(server, nullptr), NELO$_INVALID_ARGUMENT);
  std::string service = "FromDescriptor";
  dsc_descriptor s = text(service);
  uint32_t d = 0;
  ASSERT_EQ(nelo_ipc_allocate_connection(&d, NELO_IPC_DECNET, &s), 1u);
  // With no node set and no connection made, the dump leaves those lines out and has three. A
  // connected TCP/IP connection with a node has five.
  EXPECT_EQ(dump_of(d), (std::vector<std::string>{"  State = Inactive", "  Net Type = DECnet",
                                                  "  Service Name = FromDescriptor"}));
}

TEST(IpcConnection, DecnetWithoutItsLibraryIsUnavailable) {
  // Expects a host on which the DECnet library cannot be loaded. The wrappers must then still
  // answer, with 1 for end of file and null for the lookups, instead of calling into a library
  // that is not there.
  EXPECT_EQ(nelo_ipc_load_decnet(), 0);
  EXPECT_EQ(nelo_dnet_eof(3), 1);
  EXPECT_EQ(nelo_getnodename(), nullptr);
  EXPECT_EQ(nelo_getnodebyname("X"), nullptr);
  EXPECT_EQ(nelo_dnet_htoa("xx"), nullptr);
  uint32_t token = 0;
  ASSERT_EQ(nelo_ipc_allocate(&token, NELO_IPC_DECNET, "ZelServer"), 1u);
  // The failed connect leaves the connection inactive, so it can be freed below without a
  // disconnect.
  EXPECT_EQ(nelo_ipc_connect(token, nullptr), NELO$_NETWORK_UNAVAILABLE);
  uint32_t type = 0, transport = 9;
  nelo_ipc_get_nettype(token, &type, &transport);
  EXPECT_EQ(transport, 0u);
  EXPECT_EQ(nelo_ipc_free_connection(token), 1u);
}

TEST(IpcConnection, UnknownServiceAndNode) {
  uint32_t token = 0;
  ASSERT_EQ(nelo_ipc_allocate(&token, NELO_IPC_TCPIP, "no-such-service-here"), 1u);
  EXPECT_EQ(nelo_ipc_connect(token, nullptr), NELO$_UNKNOWN_SERVICE);
  // The port is a valid number, so only the node can fail. Names under "invalid" are reserved and
  // do not resolve.
  uint32_t other = tcp_connection("zz.invalid", 5000);
  EXPECT_EQ(nelo_ipc_connect(other, nullptr), NELO$_UNKNOWN_NODE);
  uint32_t big = 0;
  // Ports end at 65535. A plain cut to 16 bits would turn 70000 into 4464 and connect to the wrong
  // service, so the number must be refused.
  ASSERT_EQ(nelo_ipc_allocate(&big, NELO_IPC_TCPIP, "70000"), 1u);
  EXPECT_EQ(nelo_ipc_connect(big, nullptr), NELO$_UNKNOWN_SERVICE);
}

TEST(IpcTcp, EchoOverIpv4WithNodeInformationAndTheDump) {
  Peer peer(Peer::Kind::ipv4, ipc_test::echo);
  ASSERT_TRUE(peer.listening());
  const uint32_t token = tcp_connection("127.0.0.1", peer.port());  // a port not in the services database
  cond_value secondary = 0;
  ASSERT_EQ(nelo_ipc_connect(token, &secondary), 1u);
  // While connected, both a second connect and a free are refused and leave the connection usable,
  // as the echo that follows shows. The order is connect, disconnect, free.
  EXPECT_EQ(nelo_ipc_connect(token, &secondary), NELO$_ILLEGAL_OPERATION);
  EXPECT_EQ(nelo_ipc_free_connection(token), NELO$_ILLEGAL_OPERATION);
  EXPECT_EQ(round_trip(token, "hello"), "hello");
  uint32_t type = 0, transport = 0;
  nelo_ipc_get_nettype(token, &type, &transport);
  EXPECT_EQ(transport, NELO_IPC_TCPIP);
  char node[64], peer_name[256];
  uint32_t nl = sizeof node, pl = sizeof peer_name;
  ASSERT_EQ(nelo_ipc_get_node(token, node, &nl, peer_name, &pl), 1u);
  EXPECT_EQ(std::string(node, nl), "127.0.0.1");
  EXPECT_GT(pl, 0u);
  {
    const std::vector<std::string> lines = dump_of(token);
    // An ASSERT, because the lines are indexed below and a shorter dump would be read past its
    // end.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "  State = TCP/IP Connected");
    EXPECT_EQ(lines[1], "  Net Type = TCP/IP");
    EXPECT_EQ(lines[2], "  Node Name = 127.0.0.1");
    // A search that may only match at position 0 is a test for a prefix. The handle itself differs
    // from run to run.
    EXPECT_EQ(lines[4].rfind("  Socket Handle = 0x", 0), 0u);
  }
  EXPECT_EQ(nelo_ipc_disconnect(token, &secondary), 1u);
  // After the disconnect the token still exists but is inactive: a second disconnect and a receive
  // are refused, and only now does the free succeed.
  EXPECT_EQ(nelo_ipc_disconnect(token, &secondary), NELO$_ILLEGAL_OPERATION);
  uint32_t length = 4;
  char b[4];
  EXPECT_EQ(nelo_ipc_receive_message(token, &length, b, nullptr), NELO$_ILLEGAL_OPERATION);
  EXPECT_EQ(nelo_ipc_free_connection(token), 1u);
}

TEST(IpcTcp, EchoOverIpv6) {
  Peer peer(Peer::Kind::ipv6, ipc_test::echo);
  // A host may have no IPv6 loopback, which is no fault of the library, so the test is skipped
  // there and not failed.
  if (!peer.listening()) GTEST_SKIP() << "no IPv6 loopback";
  const uint32_t token = tcp_connection("::1", peer.port());
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  EXPECT_EQ(round_trip(token, "six"), "six");
  EXPECT_EQ(nelo_ipc_disconnect(token, nullptr), 1u);
}

TEST(IpcTcp, ReceiveAfterThePeerClosedIsEndOfFileWithNoBytes) {
  Peer peer(Peer::Kind::ipv4, [](int c) { close(c); });
  const uint32_t token = tcp_connection("127.0.0.1", peer.port());
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  peer.wait();
  // Starts at neither success nor end of file, so the status compared below must come from the
  // receive.
  cond_value st = 0;
  EXPECT_EQ(receive_text(token, 16, &st), "");
  EXPECT_EQ(st, NELO$_END_OF_FILE);
}

TEST(IpcTcp, PeerKilledMidMessageGivesAStatusAndNoWriteOutsideTheBuffer) {
  // The peer sends 100 of the 200 bytes the receiver asks for and then kills itself. SIGKILL
  // cannot be caught, so no code of the peer closes the connection; the kernel does it.
  Peer peer(Peer::Kind::ipv4, [](int c) {
    std::string half(100, 'h');
    send(c, half.data(), half.size(), 0);
    raise(SIGKILL);
  });
  const uint32_t token = tcp_connection("127.0.0.1", peer.port());
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  std::vector<char> area(200 + 16, 'G');  // 200 for the message, 16 guard bytes
  uint32_t total = 0;
  cond_value st = 1;
  while (st == 1) {
    // Room and address move together: after 100 bytes the next call gets 100 bytes of room at
    // offset 100. The last, failing receive must set length to 0, or the total would not stay at
    // 100.
    uint32_t length = 200 - total;
    st = nelo_ipc_receive_message(token, &length, area.data() + total, nullptr);
    total += length;
    ASSERT_LE(total, 200u);
    // A full buffer ends the loop, because the next call would be made with no room at all.
    if (total == 200) break;
  }
  // Either status is right: the system may report the dead peer as an orderly end or as an error
  // on the socket.
  EXPECT_TRUE(st == NELO$_END_OF_FILE || st == NELO$_READ_ERROR) << std::hex << st;
  EXPECT_EQ(total, 100u);
  for (int i = 200; i < 216; ++i) EXPECT_EQ(area[i], 'G');
}

TEST(IpcTcp, MessageLargerThanTheBufferArrivesInBufferSizedPieces) {
  // The sleep keeps the peer's end open while the pieces are read, so each receive can be expected
  // to return 1.
  Peer peer(Peer::Kind::ipv4, [](int c) {
    std::string big(1000, 'b');
    send(c, big.data(), big.size(), 0);
    sleep(5);
  });
  const uint32_t token = tcp_connection("127.0.0.1", peer.port());
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  uint32_t total = 0;
  while (total < 1000) {
    // Each round gets a fresh buffer with 8 guard bytes behind the 100 it offers. At most 100
    // bytes a call means at least ten receives for the 1000, and the rest of the message must wait
    // for the next call.
    char area[100 + 8];
    std::memset(area, 'G', sizeof area);
    uint32_t length = 100;
    ASSERT_EQ(nelo_ipc_receive_message(token, &length, area, nullptr), 1u);
    ASSERT_LE(length, 100u);
    for (int i = 100; i < 108; ++i) ASSERT_EQ(area[i], 'G');
    total += length;
  }
  EXPECT_EQ(total, 1000u);
}

TEST(IpcTcp, StalledPeerTimesOutAndASecondReceiveIsRefused) {
  // One second is far below the peer's sleep of 10, so the receive must end by its time-out and
  // not because the peer goes away.
  setenv("NELO_IPC_IO_TIMEOUT", "1", 1);
  Peer peer(Peer::Kind::ipv4, [](int) { sleep(10); });
  const uint32_t token = tcp_connection("127.0.0.1", peer.port());
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  // The first receive blocks, so it needs its own thread for the second one to meet it while it is
  // pending. The limit of 4 seconds tells the time-out apart from the end of the peer.
  std::thread first([token] {
    cond_value secondary = 0;
    char b[8];
    uint32_t length = sizeof b;
    const auto start = Clock::now();
    EXPECT_EQ(nelo_ipc_receive_message(token, &length, b, &secondary), NELO$_READ_ERROR);
    EXPECT_NE(secondary, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  });
  // Long enough for the thread to be inside its receive, and well short of the time-out of 1
  // second that ends it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  char b[8];
  uint32_t length = sizeof b;
  EXPECT_EQ(nelo_ipc_receive_message(token, &length, b, nullptr), NELO$_ILLEGAL_OPERATION);
  first.join();
}

// The argument is an integer that carries the address of the caller's pair, which must therefore
// live until the routine has run.
void on_receive(uintptr_t argument, uint32_t bytes, cond_value status, cond_value) {
  auto* out = reinterpret_cast<std::pair<uint32_t, cond_value>*>(argument);
  *out = {bytes, status};
}

TEST(IpcTcp, CallBackReceiveReportsToItsRoutine) {
  Peer peer(Peer::Kind::ipv4, [](int c) { send(c, "abc", 3, 0); sleep(5); });
  const uint32_t token = tcp_connection("127.0.0.1", peer.port());
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  std::pair<uint32_t, cond_value> result{0, 0};
  char b[16];
  ASSERT_EQ(nelo_ipc_receive_message_async(token, sizeof b, b, on_receive, reinterpret_cast<uintptr_t>(&result)), 1u);
  // Read straight after the call without waiting, so the test relies on the routine having run by
  // the time the call returns. The count may be 1 to 3, as a stream need not deliver "abc" in one
  // piece.
  EXPECT_EQ(result.second, 1u);
  EXPECT_GE(result.first, 1u);
  EXPECT_EQ(b[0], 'a');
}

TEST(IpcTcp, NetworkTypeFallsBackFromThePipeToTcp) {
  char dir[] = "/tmp/nelo_pipes_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The directory is new and empty, so the attempt by pipe finds nothing under the port number and
  // the connection has to go on to TCP/IP. The transport then shows what was really used.
  setenv("NELO_IPC_PIPE_DIRECTORY", dir, 1);
  Peer peer(Peer::Kind::ipv4, ipc_test::echo);
  uint32_t token = 0;
  ASSERT_EQ(nelo_ipc_allocate(&token, NELO_IPC_NETWORK, std::to_string(peer.port()).c_str()), 1u);
  std::string node = "127.0.0.1";
  dsc_descriptor n = text(node);
  ASSERT_EQ(nelo_ipc_set_node(token, &n), 1u);
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  uint32_t type = 0, transport = 0;
  nelo_ipc_get_nettype(token, &type, &transport);
  EXPECT_EQ(transport, NELO_IPC_TCPIP);
  rmdir(dir);
}

// A private pipe directory for one test, named by the setting.
class PipeTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, so the pattern must be a writable array. It
  // creates the directory with mode 0700, which matters because connects through a world-writable
  // one are refused.
  void SetUp() override {
    char pattern[] = "/tmp/nelo_pipes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("NELO_IPC_PIPE_DIRECTORY", dir_.c_str(), 1);
  }
  // rmdir removes only an empty directory, so a socket file still in it would keep it on disk.
  void TearDown() override { rmdir(dir_.c_str()); }
  std::string dir_;
};

TEST_F(PipeTest, NamedPipeAndLocalTypesConnectThroughThePipeDirectory) {
  for (uint32_t type : {NELO_IPC_NAMED_PIPE, NELO_IPC_LOCAL}) {
    // Made anew for each type, on the same path. The local type is expected to report the named
    // pipe as its transport too.
    Peer peer(Peer::Kind::unix_socket, ipc_test::echo, dir_ + "/ZELPIPE");
    ASSERT_TRUE(peer.listening());
    uint32_t token = 0;
    ASSERT_EQ(nelo_ipc_allocate(&token, type, "ZELPIPE"), 1u);
    ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u) << type;
    uint32_t t = 0, transport = 0;
    nelo_ipc_get_nettype(token, &t, &transport);
    EXPECT_EQ(transport, NELO_IPC_NAMED_PIPE);
    EXPECT_EQ(round_trip(token, "pipe"), "pipe");
    EXPECT_EQ(nelo_ipc_disconnect(token, nullptr), 1u);
    EXPECT_EQ(nelo_ipc_free_connection(token), 1u);
  }
}

TEST_F(PipeTest, WorldWritableDirectoryAndBadPipeNamesAreRefused) {
  Peer peer(Peer::Kind::unix_socket, ipc_test::echo, dir_ + "/P");
  uint32_t token = 0;
  ASSERT_EQ(nelo_ipc_allocate(&token, NELO_IPC_NAMED_PIPE, "P"), 1u);
  // The pipe exists and has a listener, so the mode of the directory is the only reason for this
  // refusal. The check is made at connect time, after the allocation has succeeded.
  chmod(dir_.c_str(), 0777);
  cond_value secondary = 0;
  EXPECT_EQ(nelo_ipc_connect(token, &secondary), NELO$_CONNECT_FAILED);
  EXPECT_NE(secondary, 0u);
  // Put back so that the refusals below come from the name or the node and not from the directory.
  // Allocation accepts the bad names; connect refuses them. "../P", for instance, would lead out
  // of the pipe directory.
  chmod(dir_.c_str(), 0700);
  for (const char* bad : {"../P", "..", "a/b", ""}) {
    uint32_t t = 0;
    ASSERT_EQ(nelo_ipc_allocate(&t, NELO_IPC_NAMED_PIPE, bad), 1u);
    EXPECT_EQ(nelo_ipc_connect(t, nullptr), NELO$_CONNECT_FAILED) << bad;
  }
  uint32_t missing = 0;
  ASSERT_EQ(nelo_ipc_allocate(&missing, NELO_IPC_NAMED_PIPE, "NOBODY"), 1u);
  EXPECT_EQ(nelo_ipc_connect(missing, nullptr), NELO$_CONNECT_FAILED);
  // The pipe P exists here, so this failure comes from the node that was set.
  uint32_t remote = 0;
  ASSERT_EQ(nelo_ipc_allocate(&remote, NELO_IPC_NAMED_PIPE, "P"), 1u);
  std::string node = "zz.invalid";
  dsc_descriptor n = text(node);
  ASSERT_EQ(nelo_ipc_set_node(remote, &n), 1u);
  EXPECT_EQ(nelo_ipc_connect(remote, nullptr), NELO$_CONNECT_FAILED);
}

TEST_F(PipeTest, BusyPipeTimesOutAfterTheConnectTimeout) {
  setenv("NELO_IPC_CONNECT_TIMEOUT", "1", 1);
  Peer peer(Peer::Kind::unix_socket, nullptr, dir_ + "/BUSY", 0);  // never accepts
  ASSERT_TRUE(peer.listening());
  // One connection fills a listen queue of 0.
  int filler = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The structure is zeroed and one byte is held back, so the path stays terminated even if it had
  // to be cut.
  std::strncpy(a.sun_path, (dir_ + "/BUSY").c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  uint32_t token = 0;
  ASSERT_EQ(nelo_ipc_allocate(&token, NELO_IPC_NAMED_PIPE, "BUSY"), 1u);
  cond_value secondary = 0;
  const auto start = Clock::now();
  EXPECT_EQ(nelo_ipc_connect(token, &secondary), NELO$_CONNECT_FAILED);
  const auto took = Clock::now() - start;
  // The lower bound shows that the connect waited for its 1 second instead of failing at once,
  // with 100 ms of slack. The upper bound shows that it did not hang.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(secondary, 0u);
  close(filler);
}

}  // namespace

namespace {

int g_completions = 0;
// A success adds 1 and a failure 100, so the single comparison with 1 proves both that the routine
// ran once and that the request succeeded. A success and a failure together would give 101.
void completed(nelo_ipc_iocb* r) { g_completions += r->status == 1 ? 1 : 100; }

TEST(IpcTcp, CallBackAndPortRequestsThroughTheRequestBlock) {
  Peer peer(Peer::Kind::ipv4, ipc_test::echo);
  const uint32_t token = tcp_connection("127.0.0.1", peer.port());
  ASSERT_EQ(nelo_ipc_connect(token, nullptr), 1u);
  char data[] = "xyz";
  // The block starts zeroed, so the fields not set here are null or 0. The caller owns it and
  // reads the results from it after the call.
  nelo_ipc_iocb r{};
  r.connection = token;
  r.function = NELO_IPC_WRITE | NELO_IPC_CALLBACK;
  r.buffer = data;
  r.length = 3;
  r.completion = completed;
  ASSERT_EQ(nelo_ipc_io(&r), 1u);
  EXPECT_EQ(g_completions, 1);
  EXPECT_EQ(r.transferred, 3u);
  EXPECT_EQ(r.context.client, nullptr);  // its references went back before the call
  // A completion port that is not a control point ends the request with the lookup status.
  nelo_ipc_iocb p{};
  p.connection = token;
  p.function = NELO_IPC_WRITE | NELO_IPC_PORT;
  p.buffer = data;
  p.length = 3;
  p.port = 12345;
  EXPECT_NE(nelo_ipc_io(&p), 1u);
  // With a multithread control point the request completes and the call returns 1.
  uint32_t cp = 0;
  ASSERT_EQ(nelo_cp_create(&cp), 1u);
  ASSERT_EQ(nelo_cp_multithread(cp), 1u);
  // The same block is submitted again after its failed request; only the port changes. Status and
  // count are read as soon as the call returns.
  p.port = cp;
  EXPECT_EQ(nelo_ipc_io(&p), 1u);
  EXPECT_EQ(p.status, 1u);
  EXPECT_EQ(p.transferred, 3u);
  EXPECT_EQ(nelo_ipc_io(nullptr), NELO$_ACCESS_VIOLATION);
}

}  // namespace
