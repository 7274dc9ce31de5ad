#pragma once
// A test fixture: the global Application running on the recording backend for one test.
#include "forms/Application.h"
#include "forms/null/NullBackend.h"

#include <gtest/gtest.h>

class NullApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<forms::NullBackend>();
        backend_ = backend.get();
        Application->Initialize(std::move(backend));
    }
    void TearDown() override { Application->Shutdown(); }

    forms::NullBackend* backend_ = nullptr;
};
