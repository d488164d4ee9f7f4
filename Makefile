# Shortcuts; the scripts are the contract.
.PHONY: run test build
run:
	scripts/run.sh
test:
	scripts/test.sh
build:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build
