#pragma once
// The UDP component's failures. All derive from Exception, the one type the program catches.
#include "rtl/Exception.h"

#include <string>

class EIdException : public Exception {
public:
    using Exception::Exception;
};

// A socket call failed; the message is the system's own text for `LastError` (errno or the
// Winsock error code).
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int lastError, std::string message) : EIdException(std::move(message)), m_lastError(lastError) {}
    int LastError() const noexcept { return m_lastError; }

private:
    int m_lastError;
};

// The socket library could not be loaded when the component was created.
class EIdSocketLibraryError : public EIdException {
public:
    using EIdException::EIdException;
};

// Activation found the port already bound by another socket.
class EIdCouldNotBindSocket : public EIdException {
public:
    EIdCouldNotBindSocket() : EIdException("Could not bind socket. Address and port are already in use.") {}
};
