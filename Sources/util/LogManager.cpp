/*
 * Keeps a static registry from logger names to shared Logger instances, read under a shared lock
 * and changed under an exclusive one. The severity templates format into write, which picks the
 * default logger and hands the message to that logger's severity method with the logger's name as
 * formatter id, so configure_logger must register a name, formatter included, before logging
 * through it as the default.
 */
#include "util/LogManager.h"

#include <iostream>
#include <mutex>
#include <stdexcept>

namespace corvane {

std::shared_mutex LogManager::registry_lock;
LoggerName LogManager::default_logger_name("default");
std::map<std::string, std::shared_ptr<Logger>> LogManager::logger_map;

void LogManager::set_default_logger_name(const LoggerName& name) {
    std::unique_lock<std::shared_mutex> registry(registry_lock);
    default_logger_name = name;
}

LoggerName LogManager::get_default_logger_name() {
    std::shared_lock<std::shared_mutex> registry(registry_lock);
    return default_logger_name;
}

void LogManager::configure_logger(const std::string& name, const std::shared_ptr<Logger>& logger,
                                  const char* format) {
    // The formatter is added before the logger is published, so a statement that finds the logger
    // under this name also finds its formatter.
    logger->add_formatter(name, format);
    std::unique_lock<std::shared_mutex> registry(registry_lock);
    logger_map[name] = logger;
}

void LogManager::clear_logger(const std::string& name) {
    std::unique_lock<std::shared_mutex> registry(registry_lock);
    // Clearing an unknown name does nothing.
    if (logger_map.find(name) == logger_map.end()) return;
    if (logger_map.erase(name) == 0)
        std::cerr << "Unable to erase logger pointer identified by " << name << " key" << std::endl;
}

std::shared_ptr<Logger> LogManager::get_logger(const std::string& name) {
    std::shared_lock<std::shared_mutex> registry(registry_lock);
    const auto found = logger_map.find(name);
    // Unknown names give a null pointer here, whereas registered_logger throws std::out_of_range.
    return found == logger_map.end() ? nullptr : found->second;
}

std::shared_ptr<Logger> LogManager::registered_logger(const std::string& name) {
    std::shared_lock<std::shared_mutex> registry(registry_lock);
    return logger_map.at(name);
}

void LogManager::write(Logger::Level level, fmt::string_view format, fmt::format_args args) {
    // A missing logger fails before anything is formatted, and a statement
    // below the logger's level is never formatted: the debug statements of
    // every call and callback would otherwise cost their formatting. Nor does
    // such a statement copy the logger or its name out of the registry.
    std::string name;
    std::shared_ptr<Logger> logger;
    {
        std::shared_lock<std::shared_mutex> registry(registry_lock);
        // Throws std::out_of_range when no logger is registered under the default name; the
        // reference is valid only while the lock is held.
        const std::shared_ptr<Logger>& registered = logger_map.at(default_logger_name.name());
        if (!registered->is_logging_allowed(level)) return;
        name = default_logger_name.name();
        logger = registered;
    }
    // Formatting and writing run after the lock is released; the copied shared_ptr keeps the
    // logger alive if it is cleared or replaced meanwhile.
    dispatch(*logger, name, level, fmt::vformat(format, args));
}

void LogManager::info(fmt::string_view format, const LoggerName& target) {
    const std::shared_ptr<Logger> logger = registered_logger(target.name());
    // Formatted with no arguments, so "{{" in the text becomes "{" and a lone "{}" throws
    // fmt::format_error.
    dispatch(*logger, target.name(), Logger::INFO, fmt::vformat(format, fmt::format_args()));
}

void LogManager::dispatch(Logger& logger, const std::string& name, Logger::Level level, std::string message) {
    const char* id = name.c_str();
    switch (level) {
        case Logger::SEVERE: logger.severe(std::move(message), id); break;
        case Logger::WARNING: logger.warning(std::move(message), id); break;
        case Logger::INFO: logger.info(std::move(message), id); break;
        case Logger::CONFIG: logger.config(std::move(message), id); break;
        case Logger::FINE: logger.fine(std::move(message), id); break;
        // FINER, FINEST and any other level are dropped here unwritten, even when the logger's
        // threshold allows them.
        default: break;
    }
}

}  // namespace corvane
