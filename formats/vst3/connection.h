#pragma once
// The component and its controller talk through connection points, which
// the host connects (directly or through proxies of its own). The component
// sends its state block in a message on connecting and whenever a host
// restores its state, so the controller shows what the component holds even
// where the host does not hand it the state as well.

#include "core/parameter_set.h"
#include "core/state_block.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace tarnwick::vst3 {

// One side's link to its peer, holding a reference while connected.
class ConnectionPeer {
 public:
  ConnectionPeer() = default;
  ConnectionPeer(const ConnectionPeer&) = delete;
  ConnectionPeer& operator=(const ConnectionPeer&) = delete;
  ~ConnectionPeer() { release(); }

  v3_result connect(v3_connection_point** other);
  v3_result disconnect(v3_connection_point** other);
  void release();
  v3_connection_point** peer() const { return peer_; }

 private:
  v3_connection_point** peer_ = nullptr;
};

// The host application a component was initialised with, which makes the
// messages it sends; held with a reference until terminate.
class HostContext {
 public:
  HostContext() = default;
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;
  ~HostContext() { release(); }

  void take(v3_funknown** context);
  void release();
  v3_host_application** application() const { return application_; }

 private:
  v3_host_application** application_ = nullptr;
};

// Sends block to peer in a message the host makes; does nothing without a
// peer or without a host that makes messages.
void sendStateMessage(v3_host_application** host, v3_connection_point** peer,
                      const core::StateBlock& block);

// If message is the state message with a whole block, restores the block
// into values as a state restore does (clamped, bytes past 40 ignored) and
// returns true.
bool receiveStateMessage(v3_message** message, core::ParameterSet& values);

}  // namespace tarnwick::vst3
