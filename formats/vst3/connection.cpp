/*
 * Carries the state block from component to controller as a binary attribute of a message the host
 * makes, and holds the counted references this needs. HostContext keeps the application that makes
 * the message and ConnectionPeer the side that receives it, so sending works once both are set.
 * sendStateMessage fills and delivers the message; receiveStateMessage checks it at the other end
 * before it touches a value.
 */
#include "connection.h"

#include <cstring>

namespace tarnwick::vst3 {

namespace {

// The message and its one attribute, private to the component and controller.
constexpr char kStateMessageId[] = "TarnwickState";
constexpr char kStateAttribute[] = "block";

}  // namespace

v3_result ConnectionPeer::connect(v3_connection_point** other) {
  if (!other) return V3_INVALID_ARG;
  // A connected peer must be disconnected or released first, so one reference at most is held.
  if (peer_) return V3_FALSE;
  v3_cpp_obj_ref(other);
  peer_ = other;
  return V3_OK;
}

v3_result ConnectionPeer::disconnect(v3_connection_point** other) {
  if (!peer_ || other != peer_) return V3_INVALID_ARG;
  release();
  return V3_OK;
}

void ConnectionPeer::release() {
  if (peer_) v3_cpp_obj_unref(peer_);
  peer_ = nullptr;
}

void HostContext::take(v3_funknown** context) {
  // Released first, so a context without the application interface leaves null here, not the
  // previous host.
  release();
  if (!context) return;
  v3_host_application** application = nullptr;
  if (v3_cpp_obj_query_interface(context, v3_host_application_iid, &application) == V3_OK) {
    // The query already counted this reference; release() gives it back.
    application_ = application;
  }
}

void HostContext::release() {
  if (application_) v3_cpp_obj_unref(application_);
  application_ = nullptr;
}

void sendStateMessage(v3_host_application** host, v3_connection_point** peer,
                      const core::StateBlock& block) {
  if (!host || !peer) return;
  v3_tuid messageId;
  std::memcpy(messageId, v3_message_iid, sizeof messageId);
  void* made = nullptr;
  if (v3_cpp_obj(host)->create_instance(host, messageId, messageId, &made) != V3_OK || !made) {
    return;
  }
  auto** message = static_cast<v3_message**>(made);
  v3_cpp_obj(message)->set_message_id(message, kStateMessageId);
  if (v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message)) {
    if (v3_cpp_obj(attributes)
            ->set_binary(attributes, kStateAttribute, block.data(),
                         static_cast<uint32_t>(block.size())) == V3_OK) {
      v3_cpp_obj(peer)->notify(peer, message);
    }
  }
  v3_cpp_obj_unref(message);
}

bool receiveStateMessage(v3_message** message, core::ParameterSet& values) {
  if (!message) return false;
  const char* id = v3_cpp_obj(message)->get_message_id(message);
  if (!id || std::strcmp(id, kStateMessageId) != 0) return false;
  v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message);
  const void* data = nullptr;
  uint32_t size = 0;
  // The size is checked before anything is restored: with a 40-byte block, 39 bytes are refused
  // and 48 accepted.
  if (!attributes ||
      v3_cpp_obj(attributes)->get_binary(attributes, kStateAttribute, &data, &size) != V3_OK ||
      !data || size < core::kStateBlockSize) {
    return false;
  }
  core::restoreState(values, data, size);
  return true;
}

}  // namespace tarnwick::vst3
