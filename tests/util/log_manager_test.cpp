/*
 * Tests LogManager's process-wide registry of named loggers and its default logger name. It checks
 * that calls fail when the default name has no logger and how the severity calls map to Logger
 * levels. It also checks that format errors reach the caller and that swapping the default while
 * another thread logs loses no statement. The registry and the default name are shared by every
 * test, so each test either registers through ScopedTestLog, which puts things back, or clears and
 * resets what it set itself.
 */
#include "util/LogManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "TestLogging.h"

using corvane::LogManager;
using corvane::Logger;
using corvane::LoggerName;
using corvane::testing::ScopedTestLog;

TEST(LogManager, CallsWithoutADefaultLoggerFail) {
    LogManager::set_default_logger_name(LoggerName("nobody_registered_this"));
    // Both the default lookup and a lookup by an explicit unregistered name throw
    // std::out_of_range.
    EXPECT_THROW(LogManager::info("x"), std::out_of_range);
    EXPECT_THROW(LogManager::info("x", LoggerName("nobody_registered_this")), std::out_of_range);
    // The default name is global, so it is reset before the next test runs.
    LogManager::set_default_logger_name(LoggerName("default"));
}

TEST(LogManager, SeverityCallsMapToLoggerLevels) {
    // At threshold CONFIG, debug maps to CONFIG, info to INFO, warn to WARNING and error to
    // SEVERE, while fine is below the threshold; arguments are expanded with fmt syntax before the
    // "{}: {}\n" format adds the level.
    ScopedTestLog log(Logger::CONFIG);
    LogManager::debug("debug {:d}", 1);
    LogManager::info("info {}", std::string("two"));
    LogManager::warn("warn {:X}", 255);
    LogManager::error("error {:.2f}", 0.75);
    LogManager::fine("fine is below CONFIG");
    EXPECT_EQ(log.contents(), "CONFIG: debug 1\nINFO: info two\nWARNING: warn FF\nSEVERE: error 0.75\n");
}

TEST(LogManager, DebugIsDroppedAtTheDefaultThreshold) {
    ScopedTestLog log(Logger::INFO);
    LogManager::debug("hidden");
    LogManager::info("shown");
    EXPECT_EQ(log.contents(), "INFO: shown\n");
}

TEST(LogManager, FormatErrorsReachTheCaller) {
    ScopedTestLog log;
    // A missing argument or an argument of the wrong type throws fmt::format_error before anything
    // reaches the file.
    EXPECT_THROW(LogManager::info("missing {}"), fmt::format_error);
    EXPECT_THROW(LogManager::info("{:d}", "text"), fmt::format_error);
    EXPECT_EQ(log.contents(), "");
}

TEST(LogManager, TargetedInfoTakesAFormatString) {
    ScopedTestLog log;
    auto raw = std::make_shared<Logger>(log.path, Logger::ALL);
    // With a null format the message is written as is, with no level prefix, yet a targeted call
    // still treats it as a format string, so literal braces must be doubled.
    LogManager::configure_logger("java_TEST", raw, nullptr);
    EXPECT_THROW(LogManager::info("a { b", LoggerName("java_TEST")), fmt::format_error);
    LogManager::info("a {{ b }}\n", LoggerName("java_TEST"));
    EXPECT_EQ(log.contents(), "a { b }\n");
    LogManager::clear_logger("java_TEST");
}

TEST(LogManager, ConfigureTwiceKeepsTheSecondAndClearIsQuiet) {
    ScopedTestLog log;
    auto first = std::make_shared<Logger>(log.path, Logger::ALL);
    auto second = std::make_shared<Logger>(log.path, Logger::ALL);
    LogManager::configure_logger("twice", first, nullptr);
    LogManager::configure_logger("twice", second, nullptr);
    // Configuring a name again replaces its logger, and after clearing, get_logger returns null
    // instead of throwing.
    EXPECT_EQ(LogManager::get_logger("twice"), second);
    LogManager::clear_logger("twice");
    EXPECT_EQ(LogManager::get_logger("twice"), nullptr);

    ::testing::internal::CaptureStderr();
    LogManager::clear_logger("never_there");
    // Clearing a name that was never registered prints nothing to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LogManager, ClearingTheDefaultMakesLaterCallsFail) {
    ScopedTestLog log;
    // The default name still names the cleared logger, so later calls throw; ScopedTestLog's
    // destructor restores the previous default.
    LogManager::clear_logger(log.name);
    EXPECT_THROW(LogManager::info("gone"), std::out_of_range);
}

TEST(LogManager, StatementsWhileTheDefaultLoggerIsSwappedAllArrive) {
    // The way start-up moves to the permanent log, over and over, while
    // another thread logs (as the signal thread may): every statement lands
    // in one of the two logs and no call fails.
    ScopedTestLog first(Logger::ALL, "{}: {}\n", "swap_first");
    ScopedTestLog second(Logger::ALL, "{}: {}\n", "swap_second");
    LogManager::set_default_logger_name(LoggerName(first.name));
    constexpr int statements = 2000;
    std::atomic<int> failures{0};
    std::atomic<bool> logging_done{false};
    std::thread logger_thread([&] {
        for (int i = 0; i < statements; ++i) {
            try {
                LogManager::info("statement {:d}", i);
            } catch (...) {
                ++failures;
            }
        }
        logging_done = true;
    });
    const auto first_logger = LogManager::get_logger(first.name);
    const auto second_logger = LogManager::get_logger(second.name);
    // Each round registers the next logger, makes it the default and only then clears the previous
    // one, so the default name always names a registered logger; the loop runs until the logging
    // thread has finished.
    for (int round = 0; !logging_done; ++round) {
        const bool to_second = round % 2 == 0;
        const std::string& next = to_second ? second.name : first.name;
        const std::string& previous = to_second ? first.name : second.name;
        LogManager::configure_logger(next, to_second ? second_logger : first_logger, "{}: {}\n");
        LogManager::set_default_logger_name(LoggerName(next));
        LogManager::clear_logger(previous);
    }
    logger_thread.join();
    EXPECT_EQ(failures.load(), 0);
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // Every statement ends in one newline, so the lines in the two files must add up to the 2000
    // statements.
    EXPECT_EQ(lines(first.contents()) + lines(second.contents()), statements);
}
