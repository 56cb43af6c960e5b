// Lets the workflow end a modal dialog from its worker thread while a front
// end shows that dialog on the dialog thread (the reset-button dialog, which
// the worker ends when the boot loader has answered).
//
// The front end subscribes for as long as it shows the dialog; leaving the
// subscription's scope guarantees that its handler is never called again,
// so a worker that finishes later never reaches a closed dialog.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

class CDialogEnder {
 public:
  // Ends the subscription when it goes: waits for a handler that is running
  // on another thread, and calls none afterwards.
  class Subscription {
   public:
    explicit Subscription(CDialogEnder* ender) : m_ender(ender) {}
    Subscription(Subscription&& other) noexcept : m_ender(other.m_ender) { other.m_ender = nullptr; }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription& operator=(Subscription&&) = delete;
    ~Subscription();

   private:
    CDialogEnder* m_ender;
  };

  CDialogEnder() = default;
  CDialogEnder(const CDialogEnder&) = delete;
  CDialogEnder& operator=(const CDialogEnder&) = delete;

  // Front end: `handler` is called once with the result when the workflow
  // ends the dialog: at once, on this thread, if that has happened already;
  // otherwise later, on the thread that ends it. The handler runs under
  // this object's lock: it must return quickly, must not call this object,
  // and must not take a lock that is held around a call of this object.
  // One subscription at a time.
  [[nodiscard]] Subscription OnEnd(std::function<void(int result)> handler);

  // The result once the dialog has been ended, for front ends that poll.
  std::optional<int> Result() const;

  // Workflow: ends the dialog with `result`; the first call counts.
  void End(int result);

 private:
  void Unsubscribe();

  mutable std::mutex m_lock;
  std::function<void(int)> m_handler;
  std::optional<int> m_result;
};
