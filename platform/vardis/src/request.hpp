// What a transaction context or user information points at (its priv): the
// request the library handle received, through which the reply calls of
// libvardis answer it. The handle that received the request fills it.
#ifndef VARDIS_REQUEST_HPP
#define VARDIS_REQUEST_HPP

#include <stdint.h>

#include <string>

namespace vwire {

enum class ReqKind : uint8_t { kData = 1, kAction, kValidate };

struct Request {
    uint32_t magic = kMagic;
    uint32_t rid = 0;
    ReqKind kind = ReqKind::kData;
    uint8_t op = 0;  // data requests: Op of wire.hpp
    bool answered = false;
    std::string error;      // vardis_trans_seterr
    void *owner = nullptr;  // the handle's record of the request
    // Sends a reply message and marks the request answered; the handle may
    // release the request in it. 0, or -1 when the connection is gone.
    int (*send)(Request *req, std::string msg) = nullptr;

    static constexpr uint32_t kMagic = 0x76726571;  // "vreq"
};

}  // namespace vwire

#endif
