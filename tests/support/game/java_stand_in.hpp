#pragma once
#include <filesystem>
#include <string>

namespace zelvik::test {

// What a stand-in for a Java program does when started.
struct JavaStandIn {
  // Its standard error for "-version".
  std::string version = {};
  // After that answer it runs on until it is ended (else it ends with 0).
  bool answer_hangs = false;
  // Started any other way (as a game) it runs on until it is ended (else it
  // ends at once with 0).
  bool game_runs_on = false;
  // Started as a game it first prints this line on its standard output
  // (without reading its arguments), when set.
  std::string game_prints = {};
  // When set, every start appends a line to this file (see java_runs).
  std::filesystem::path counter = {};
};

// Makes `java` such a stand-in: a /bin/sh script on Linux, on Windows a copy
// of the tests' child program that reads what to do from files beside it
// (`java` + ".stand-in" and ".version"). Replaces what is at `java`.
void write_java_stand_in(const std::filesystem::path& java, const JavaStandIn& does);

// The number of starts a stand-in's counter file records.
size_t java_runs(const std::filesystem::path& counter);

}  // namespace zelvik::test
