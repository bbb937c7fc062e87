# The files that the formatters own, shared by lint.sh and format.sh.

# C++ sources and headers of the host and the local backend.
cxx_sources() {
  find host backend/server fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -not -path '*/node_modules/*' | sort
}

# JavaScript and TypeScript of every workspace; Prettier skips what .gitignore
# and .prettierignore list.
PRETTIER_GLOBS=('**/*.{js,mjs,cjs,jsx,ts,tsx}')
