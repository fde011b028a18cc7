#pragma once
// A fixture for tests of the main window as a user meets it: a fresh window for every test,
// shown and active before the test body runs, and gone (with its pending events) after it.
//
//   class Chat : public pebble::test::ShownWindowTest {
//   protected:
//       Chat() : ShownWindowTest("Taro") {}
//   };

#include "support/WindowHelpers.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace pebble::test {

class ShownWindowTest : public ::testing::Test {
protected:
    // `name`: the display name the window starts with; empty leaves the window's own.
    explicit ShownWindowTest(std::string name = std::string()) : m_name(std::move(name)) {}

    void SetUp() override
    {
        window = std::make_unique<CBoardDialog>();
        if (!m_name.empty())
            window->SetName(m_name);
        ShowActive(*window);
    }

    void TearDown() override
    {
        window.reset();
        QApplication::processEvents();
    }

    std::unique_ptr<CBoardDialog> window;

private:
    std::string m_name;
};

} // namespace pebble::test
