#pragma once
// The session's link as the main window uses it. CPeerSocket is the real one; tests put a
// recorder in its place to see every datagram that would be sent, without a network.

#include "net/Datagram.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Receives every datagram that another link sent. `payload` points at the bytes after the
// header and is valid only during the call; `size` is how many of them arrived (the two
// zero terminator bytes included). Bytes beyond `size` were not sent and read as zero.
class CPeerOwner {
public:
    virtual void OnPeerMessage(std::int32_t type, const std::uint8_t *payload, std::size_t size) = 0;

protected:
    ~CPeerOwner() = default;
};

class CLink {
public:
    virtual ~CLink() = default;

    // 1 when the link is ready to send and receive, 0 on any failure. Called once per link.
    virtual int Open(int port, int noRoute) = 0;

    // One datagram with `length` payload bytes: length + 10 on success, -1 when the payload is
    // too long for the link or the send fails.
    virtual int Post(std::int32_t type, const void *data, std::size_t length) = 0;

    // A text's bytes as the payload, without a terminating zero.
    int PostText(std::string_view text) { return PostText(pebble::MSG_CHAT, text); }
    int PostText(std::int32_t type, std::string_view text) { return Post(type, text.data(), text.size()); }
};

// Makes the link of a session that opens, with the window that receives its messages.
using LinkFactory = std::function<std::unique_ptr<CLink>(CPeerOwner *owner)>;
