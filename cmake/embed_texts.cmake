# Writes a C++ source holding the English and Japanese text tables verbatim.
file(READ ${EN} en_text)
file(READ ${JA} ja_text)
set(content "// Generated from resources/texts; do not edit.\nnamespace kv::texts_data {\nextern const char* const kEnglish;\nextern const char* const kJapanese;\nconst char* const kEnglish = R\"KVTEXT(${en_text})KVTEXT\";\nconst char* const kJapanese = R\"KVTEXT(${ja_text})KVTEXT\";\n}\n")
file(WRITE ${OUT}.tmp "${content}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
