#pragma once

#include <stdexcept>

namespace zorva {

// What the mesh's parsers and protocol steps throw. The texts are fixed: peers' bytes that fail end
// in a log line or a test that compares them.
class MeshError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes or text from outside that do not have the expected form.
class MeshFormatError : public MeshError {
public:
    using MeshError::MeshError;
};

// A value handed in by the caller that cannot be right (a key of the wrong size, a payload too large).
class MeshArgumentError : public MeshError {
public:
    using MeshError::MeshError;
};

// An operation asked of an object in a state or role that cannot perform it.
class MeshStateError : public MeshError {
public:
    using MeshError::MeshError;
};

// A wait that ran out.
class MeshTimeoutError : public MeshError {
public:
    using MeshError::MeshError;
};

// A ciphertext whose tag does not verify, or a key agreement that gives no secret: the bytes were not
// made by whom they claim, or were changed on the way.
class MeshAuthError : public MeshError {
public:
    using MeshError::MeshError;
};

}  // namespace zorva
