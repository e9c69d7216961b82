/*
 * Connects two sockets over loopback and checks timeouts, transfer both ways, one-sided shutdown
 * and refused connections.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/tcp_socket.h"

namespace tarvsd::platform {
namespace {

using namespace std::chrono_literals;

TEST(TcpSocketTest, LoopbackConnectionCarriesBytesBothWaysAndEnds) {
  // Port 0 lets the system pick a free port, which port() then reports.
  auto listener = listen_loopback(0);
  ASSERT_NE(listener->port(), 0);
  EXPECT_EQ(listener->accept(50ms), nullptr);  // nobody came

  auto client = connect_loopback(listener->port());
  ASSERT_TRUE(client);
  auto server = listener->accept(5s);
  ASSERT_TRUE(server);

  // A timeout gives nullopt, whereas the end of the stream gives an empty string.
  EXPECT_EQ(server->read_some(16, 50ms), std::nullopt);  // nothing sent yet
  const std::string big(300000, 'x');
  ASSERT_TRUE(client->write_all("hello"));
  EXPECT_EQ(server->read_some(5, 5s), "hello");
  std::string received;
  // Writes on its own thread: 300000 bytes may overfill the socket buffers, and the write would
  // then wait for a reader.
  std::thread writer([&] { server->write_all(big); });
  while (received.size() < big.size()) {
    auto chunk = client->read_some(65536, 5s);
    if (!chunk || chunk->empty()) break;
    received += *chunk;
  }
  writer.join();
  EXPECT_EQ(received, big);

  // Ends only the server's sending side; the client can still write to it.
  server->shutdown_write();
  EXPECT_EQ(client->read_some(16, 5s), std::string());  // the end of the stream
  ASSERT_TRUE(client->write_all("still open this way"));
  EXPECT_EQ(server->read_some(64, 5s), "still open this way");
}

TEST(TcpSocketTest, PortInUseIsAnErrorAndAClosedPortRefuses) {
  auto listener = listen_loopback(0);
  const std::uint16_t port = listener->port();
  EXPECT_THROW(listen_loopback(port), std::runtime_error);
  listener->close();
  EXPECT_EQ(connect_loopback(port), nullptr);
}

}  // namespace
}  // namespace tarvsd::platform
