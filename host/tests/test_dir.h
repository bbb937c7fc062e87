/*
 * Each TestDir makes a folder under the system temp folder, named from two random numbers, and
 * touch writes small files in it. The destructor deletes the whole tree and ignores errors, so
 * cleanup never throws.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

struct TestDir {
  std::filesystem::path path;
  TestDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("quillora-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path touch(const std::string& name, const std::string& content = "x") const {
    std::ofstream(path / name) << content;
    return path / name;
  }
};
