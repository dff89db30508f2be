// Waiting for what comes later: a wake or an answer that comes before the wait is not
// lost, one that comes after resumes the waiter, and a group resumes on its last member.

#include "vault/later.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>
#include <thread>

#include "tests/support/run_io.h"

namespace fendix {
namespace {

namespace asio = boost::asio;
using test::runUntilDone;

TEST(Later, AnAnswerBeforeOrAfterTheWaitStartsIsReceived) {
  asio::io_context io;
  auto early = std::make_shared<Later<int>>(io.get_executor());
  early->deliver(7);
  EXPECT_EQ(runUntilDone(io, awaitLater(early)), 7);

  // Answered from another thread while the waiter sleeps, as the file threads do.
  auto late = std::make_shared<Later<std::string>>(io.get_executor());
  std::thread worker([late] { asio::post(late->executor(), [late] { late->deliver("réponse"); }); });
  EXPECT_EQ(runUntilDone(io, awaitLater(late)), "réponse");
  worker.join();
}

TEST(Later, AFailureIsRaisedInTheWaiter) {
  asio::io_context io;
  auto later = std::make_shared<Later<int>>(io.get_executor());
  asio::post(io, [later] { later->fail(std::make_exception_ptr(std::runtime_error("Échec réseau : refusé"))); });
  try {
    runUntilDone(io, awaitLater(later));
    FAIL() << "the failure was not raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Échec réseau : refusé");
  }
}

TEST(Wakeup, TellsAWakeFromTheLimitPassing) {
  asio::io_context io;
  auto woken = std::make_shared<Wakeup>(io.get_executor());
  woken->wake();
  EXPECT_TRUE(runUntilDone(io, waitForWakeup(woken, std::chrono::hours(1))));

  // Nothing wakes this one: only the limit ends the wait.
  auto forgotten = std::make_shared<Wakeup>(io.get_executor());
  EXPECT_FALSE(runUntilDone(io, waitForWakeup(forgotten, std::chrono::milliseconds(1))));
}

Task<void> member(std::shared_ptr<WaitGroup> group, std::shared_ptr<int> finished) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  ++*finished;
  group->done();
}

TEST(WaitGroup, ResumesWhenTheLastMemberIsDoneAndAtOnceWhenEmpty) {
  asio::io_context io;
  runUntilDone(io, waitForAll(std::make_shared<WaitGroup>(io.get_executor())));

  auto group = std::make_shared<WaitGroup>(io.get_executor());
  auto finished = std::make_shared<int>(0);
  group->add(3);
  for (int i = 0; i < 3; ++i) asio::co_spawn(io, member(group, finished), asio::detached);
  runUntilDone(io, waitForAll(group));
  EXPECT_EQ(*finished, 3);
  EXPECT_EQ(group->running(), 0u);
}

}  // namespace
}  // namespace fendix
