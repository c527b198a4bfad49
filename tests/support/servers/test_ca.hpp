#pragma once
#include <string>
#include <vector>

namespace zelvik::test {

// A certificate authority made at test time, in memory, with OpenSSL.
class TestCa {
 public:
  explicit TestCa(std::string common_name = "Zelvik Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The authority's certificate, PEM.
  const std::string& pem() const { return cert_pem_; }

  struct Issued {
    std::string cert_pem;
    std::string key_pem;
  };
  // A server certificate for the names (DNS names or IP addresses), signed by
  // this authority.
  Issued issue(const std::vector<std::string>& names) const;

 private:
  struct Keys;
  Keys* keys_;
  std::string cert_pem_;
};

// The authority the tests of this process trust.
const TestCa& test_ca();

}  // namespace zelvik::test
