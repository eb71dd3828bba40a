#pragma once

#include "platform/secure_storage/secure_storage.h"

#include <gtest/gtest.h>

#include <functional>

namespace parvelo::test {

/// The kind of SecureStorageError that `operation` throws; a test failure when it throws none.
inline SecureStorageError::Kind secureStorageFailure(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const SecureStorageError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "the operation did not fail";
    return SecureStorageError::Kind::Unavailable;
}

} // namespace parvelo::test
