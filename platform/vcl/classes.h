// The toolkit's ordered text lists. TStrings is the interface that the combo boxes' item lists, the text areas'
// lines and the plain TStringList share, so that code which fills or reads a list (the run command, the settings
// load and save) works on any of them and tests can hand it a list of their own.
// Texts are 8-bit strings in the CP_ACP code page. Positions count from 0.
// Tests: tests/vcl.
#pragma once

#include <string>
#include <vector>

class TStrings {
 public:
  virtual ~TStrings() = default;

  virtual int Count() const = 0;
  virtual std::string Strings(int index) const = 0;
  // Inserts text before position index (index == Count() appends). A list that cannot take another entry
  // raises EOutOfResources with the message "行を挿入できません".
  virtual void Insert(int index, const std::string& text) = 0;
  virtual void Clear() = 0;

  // Appends text and returns its position.
  virtual int Add(const std::string& text) {
    Insert(Count(), text);
    return Count() - 1;
  }
  // Position of the first entry equal to text as a whole, ignoring letter case; -1 when there is none.
  virtual int IndexOf(const std::string& text) const;
  // Brackets a run of changes (they nest): a list that shows itself may then take them in one piece at the
  // outermost EndUpdate, instead of one by one. Reading the list in between sees every change made so far.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

// A plain list of texts in memory.
class TStringList : public TStrings {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Strings(int index) const override { return items_.at(static_cast<std::size_t>(index)); }
  void Insert(int index, const std::string& text) override;
  void Clear() override { items_.clear(); }

 private:
  std::vector<std::string> items_;
};
