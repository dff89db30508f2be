/*
 * Runs one Asio loop on one thread, from construction until stop(). Work arrives through post(),
 * and invoke() adds a promise on top of it to make the caller wait and to carry exceptions back.
 */
#include "shell/engine.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#include "shell/engine_io.h"

namespace fendix::shell {

namespace asio = boost::asio;

struct Engine::Impl {
  asio::io_context io{1};
  // Without this guard run() would return as soon as the queue is empty, and the thread would end.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread thread;
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([io = &impl_->io] {
    for (;;) {
      try {
        io->run();
        return;
      } catch (const std::exception& e) {
        // A task that throws must not take the whole engine down.
        std::cerr << "fendix: tâche du moteur échouée : " << e.what() << "\n";
      }
    }
  });
}

Engine::~Engine() { stop(); }

void Engine::post(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

void Engine::invoke(std::function<void()> task) {
  // Posting from the engine thread and then waiting would block the very thread that has to run
  // the task. Once the engine is stopped, the task runs on the caller's thread.
  if (onEngineThread() || !running()) {
    task();
    return;
  }
  std::promise<void> done;
  post([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

bool Engine::running() const { return impl_->thread.joinable(); }

void Engine::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->work.reset();
  impl_->io.stop();
  impl_->thread.join();
}

bool Engine::onEngineThread() const { return impl_->thread.get_id() == std::this_thread::get_id(); }

asio::io_context& engineContext(Engine& engine) { return engine.impl().io; }

}  // namespace fendix::shell
