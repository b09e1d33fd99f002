// The implementation of one service interface that a later subsystem
// registered, or the interface's own default until then.
#pragma once

template <class Services>
class ServiceSlot {
 public:
  Services& get() { return registered_ ? *registered_ : default_; }
  // Null returns to the default; the caller keeps ownership.
  void set(Services* services) { registered_ = services; }

 private:
  Services default_;
  Services* registered_ = nullptr;
};
