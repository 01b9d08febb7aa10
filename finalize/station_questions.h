#pragma once
// The station's questions to the operator, one at a time. Every slot's job
// asks from its own worker; a question waits (on that worker only) until the
// ones asked before it were answered, so two boxes never stand on top of each
// other and an answer can never go to another slot's question. The window's
// thread never waits: a question arriving while a box is open is shown after
// it.

#include <QObject>
#include <deque>
#include <functional>
#include <memory>

namespace vorn::ui {
class Prompter;
}

namespace vorn::finalize {

class StationQuestions : public QObject {
  public:
    StationQuestions(ui::Prompter& prompter, QObject* parent = nullptr);
    ~StationQuestions() override;

    // Runs `question` with the prompter on the window's thread after every
    // question asked before it, and returns when it was answered. Called on
    // the window's thread itself, it is asked at once.
    void ask(std::function<void(ui::Prompter&)> question);
    // The station closes: questions not yet shown are dropped, each left
    // with its caller's default answer (nothing chosen).
    void dropWaiting();
    bool showing() const { return m_showing; }
    // Questions asked and not yet shown.
    int waiting() const { return int(m_waiting.size()); }

  private:
    struct Waiting;
    void showNext();

    ui::Prompter& m_prompter;
    std::deque<std::shared_ptr<Waiting>> m_waiting;
    bool m_showing = false;
    bool m_dropping = false;
};

}  // namespace vorn::finalize
