#pragma once
// Channels over WebSocket in the protocol the client library speaks: joins,
// leaves, token refreshes and client broadcasts on one connection, with
// private channels authorised by the policies on realtime.messages.
#include "gateway.hpp"

#include <boost/beast/core/tcp_stream.hpp>

#include <memory>
#include <string_view>

namespace qb {

bool is_websocket_path(std::string_view path);
// Takes over an upgraded connection; answers with an HTTP error instead when
// the request is not acceptable.
void accept_websocket(Gateway& gw, boost::beast::tcp_stream stream, Request req, Peer peer,
                      std::shared_ptr<void> connection_token);

}  // namespace qb
