/*
 * Decides which instruction-set level the run uses and reports a refused QUIVA_CPU value.
 * chooseProcessorLevel is a pure function of the request and the supported level, and
 * getProcessorLevelChoice keeps its one result for the whole run. getProcessorLevel and
 * checkProcessorLevel both read that result, so the level in use and the message cannot disagree.
 */
#include "data/ProcessorLevel.h"

#include <cstdlib>
#include <cstring>

#include "base/Output.h"

namespace quiva {

const char* getProcessorLevelName(ProcessorLevel level) {
  switch (level) {
    case ProcessorLevel::avx2:
      return "avx2";
    case ProcessorLevel::avx512:
      return "avx512";
    case ProcessorLevel::portable:
      break;
  }
  return "portable";
}

ProcessorLevel getSupportedProcessorLevel() {
#if defined(__x86_64__) && defined(__GNUC__)
  // libgcc's checks include the operating system's saving of the vector registers.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (!avx2) return ProcessorLevel::portable;
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("bmi2");
  return avx512 ? ProcessorLevel::avx512 : ProcessorLevel::avx2;
#else
  return ProcessorLevel::portable;
#endif
}

bool hasFastBitExtraction() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("bmi2")) return false;
  if (!__builtin_cpu_is("amd")) return true;
  // AMD's family 0x19 (Zen 3) was the first with PEXT in hardware.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
  // The extended family, bits 20 to 27, counts only when the base family is 0xF: 0xF + 0xA gives
  // 0x19 and passes, while 0xF + 0x8 gives 0x17 and does not.
  const unsigned family = ((eax >> 8) & 0xF) + (((eax >> 8) & 0xF) == 0xF ? (eax >> 20) & 0xFF : 0);
  return family >= 0x19;
#else
  return false;
#endif
}

ProcessorLevelChoice chooseProcessorLevel(const char* requested, ProcessorLevel supported) {
  if (requested == nullptr || *requested == '\0') return {supported, ""};
  for (ProcessorLevel level : {ProcessorLevel::portable, ProcessorLevel::avx2, ProcessorLevel::avx512}) {
    if (std::strcmp(requested, getProcessorLevelName(level)) != 0) continue;
    // Relies on the enumerators being declared in ascending order of capability.
    if (level > supported) {
      return {supported, std::string("QUIVA_CPU=") + requested + ": this processor supports at most " +
                             getProcessorLevelName(supported) + "!\n"};
    }
    return {level, ""};
  }
  return {supported, std::string("QUIVA_CPU=") + requested + ": expected portable, avx2 or avx512!\n"};
}

namespace {

const ProcessorLevelChoice& getProcessorLevelChoice() {
  // Initialised once, even when several threads make the first call together; later changes to the
  // environment have no effect.
  static const ProcessorLevelChoice choice = chooseProcessorLevel(std::getenv("QUIVA_CPU"), getSupportedProcessorLevel());
  return choice;
}

}  // namespace

ProcessorLevel getProcessorLevel() { return getProcessorLevelChoice().level; }

void checkProcessorLevel() {
  const ProcessorLevelChoice& choice = getProcessorLevelChoice();
  if (choice.error.empty()) return;
  fail(choice.error);
}

std::vector<ProcessorLevel> getRunnableProcessorLevels() {
  std::vector<ProcessorLevel> levels;
  // Needs the enumerators to stay consecutive from 0, since each number up to the supported level
  // is cast back to a level.
  for (int level = 0; level <= static_cast<int>(getSupportedProcessorLevel()); ++level) {
    levels.push_back(static_cast<ProcessorLevel>(level));
  }
  return levels;
}

}  // namespace quiva
