// Fuzzing target of the model reader: parses one model file (scanner, grammar,
// declarations and reformulation) without solving it. Errors in the model end the
// process through the front end's usual exits; only a crash or a hang is a finding.
//
// Usage: parsemodel MODEL
#include <unistd.h>

#include <cstdio>

#include "foundation/clocks.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/symbols.h"

int yyparse();

int main(int argc, char** argv) {
  using namespace tov;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODEL\n", argv[0]);
    return 2;
  }
  FILE* model = std::fopen(argv[1], "r");
  if (model == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  // A stopped run writes and removes files the model may name by any path: keep
  // them inside the working folder.
  if (geteuid() == 0 && (chroot(".") != 0 || chdir("/") != 0)) {
    std::perror("chroot");
    return 2;
  }
  runctl.cpustart = cpusec();
  runctl.progname = argv[0];
  runctl.modelname = argv[1];
  fopt.times = 0;
  stringdefaults();
  createsymboltables();
  setscannerinput(model);
  yyparse();
  setscannerinput(nullptr);
  std::fclose(model);
  return 0;
}
