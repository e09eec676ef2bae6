#include "fields/montgomery_x86.hpp"

#include <cpuid.h>

namespace kvolt::fields::detail {
namespace {

// CPUID leaf 7, sub-leaf 0: EBX bit 8 is BMI2 (mulx), bit 19 is ADX (adcx, adox).
bool cpu_has_bmi2_and_adx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & (1u << 8)) != 0 && (ebx & (1u << 19)) != 0;
}

}  // namespace

const bool kCpuHasAdx = cpu_has_bmi2_and_adx();

}  // namespace kvolt::fields::detail
