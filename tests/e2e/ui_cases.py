"""End-to-end cases of what the dialogs show besides the progress list: the
progress bar and the percentage in the caption during a run; the dialogs in
English (Language=en, or auto under an English Windows) with the script's
texts for the language shown; the German texts as they are spelled.

Every dialog a case reaches is listed control by control with the driver's
`controls` step and set against the resource script of its language."""
import functools
import os
import re

import integrity_cases
import prompt_cases
from integrity_cases import Member, crafted_zip, deflated
from sfx_harness import DIALOGS, ENGLISH_LOCALE, MAIN_CAPTION, text, win_path

CASES = {}
expect = None   # run_case's expect, handed over by register()

BAR = 104           # the main dialog's progress bar
BAR_TOP = 1000      # its range: tenths of a percent
# Zeros that deflate takes to about a thousandth: the position moves through
# a few hundred KB of input while the run writes the member.
LARGE_MEMBER = 384 << 20
SAMPLES = 60


def register(cases, expect_function):
    global expect
    expect = expect_function
    cases.update(CASES)


def case(function):
    CASES[function.__name__] = function
    return function


def script(*lines):
    """A comment: lines joined by CR LF, in the OEM code page."""
    return '\r\n'.join(lines).encode('cp850')


def expect_dialog(report, language, name, result):
    """The controls a `controls` step listed are the template's, in its order,
    each showing the template's text where the template gives one (the
    others are filled in at run time)."""
    template = DIALOGS[language][name].controls
    expect([c[0] for c in report] == [t.id for t in template],
           '%s (%s): the template\'s controls %s, listed %s' % (name, language, [t.id for t in template],
                                                                [c[0] for c in report]), result)
    for shown, wanted in zip(report, template):
        if wanted.text:
            expect(shown[3] == wanted.text, '%s (%s): control %d reads "%s", not "%s"'
                   % (name, language, wanted.id, shown[3], wanted.text), result)


# ---- progress -------------------------------------------------------------------------

def progress_samples(result):
    """(position, caption) of every `progress` step and the `caption` step after it."""
    positions = []
    for value in result.values('progress'):
        _, position, top = value.split()
        expect(int(top) == BAR_TOP, 'the bar counts to %d, not %s' % (BAR_TOP, top), result)
        positions.append(int(position))
    return list(zip(positions, result.values('caption')))


@case
def progress_follows_a_large_member(c):
    """The bar and the caption are sampled while a large member is written;
    an unsafe name behind it ends the run with an error, which keeps the
    dialog open to be read afterwards."""
    members = [Member('klein.txt', b'klein'), deflated('gross.bin', bytes(LARGE_MEMBER)),
               Member('../boese.txt', b'x')]
    sfx = c.make_sfx(crafted_zip(members))
    dest = integrity_cases.destination(c)
    steps = ['wait-dialog ' + MAIN_CAPTION, 'click 1']
    steps += ['progress %d' % BAR, 'caption', 'sleep 10'] * SAMPLES
    steps += ['wait-msgbox', 'progress %d' % BAR, 'caption', 'click 1', 'wait-exit']
    r = c.run(sfx, steps, cwd=dest, timeout_ms=240000)
    expect(r.values('msgbox') == ['%s|%s' % (text(126), text(127))], 'the run ends with its error', r)
    large = os.path.join(dest, 'gross.bin')
    written = os.path.getsize(large) if os.path.exists(large) else -1
    expect(written == LARGE_MEMBER, 'the large member is written whole (%d bytes)' % written, r)
    os.remove(large)   # a few hundred MB nobody needs

    samples = progress_samples(r)
    expect(len(samples) == SAMPLES + 1, 'every sample read', r)
    *during_steps, after = samples
    expect(after == (BAR_TOP, MAIN_CAPTION), 'after the run: the bar at its end, the caption the title', r)
    positions = [p for p, _ in samples]
    expect(positions == sorted(positions), 'the bar never goes back: %s' % positions, r)
    inside = sorted({p for p, _ in during_steps if 0 < p < BAR_TOP})
    expect(len(inside) >= 3, 'the bar stands at three places or more inside the member: %s' % inside, r)
    shown = [re.fullmatch(r'(\d+) % - ' + re.escape(MAIN_CAPTION), caption) for _, caption in during_steps]
    with_percent = [i for i, found in enumerate(shown) if found]
    expect(with_percent, 'the caption shows a percentage during the run', r)
    percents = []
    for i, ((position, caption), found) in enumerate(zip(during_steps, shown)):
        if found is None:
            # Before the click is handled, or once the run is over (the bar
            # may have been read just before it ended).
            expect(caption == MAIN_CAPTION and ((i < with_percent[0] and position == 0) or i > with_percent[-1]),
                   'a caption without a percentage only before or after the run: %s at %d' % (caption, position), r)
            continue
        percent = int(found.group(1))
        # The caption is read after the bar: never behind it.
        expect(position // 10 <= percent <= 100, '"%s" beside the bar at %d' % (caption, position), r)
        percents.append(percent)
    expect(percents == sorted(percents) and len([p for p in set(percents) if 0 < p < 100]) >= 2,
           'the percentage in the caption rises during the run: %s' % percents, r)


@case
def a_silent_run_shows_its_end_only(c):
    """Silent=1 with an error: the run happens before the dialog is shown,
    which then has the bar at its end and its title without a percentage."""
    sfx = c.make_sfx(crafted_zip([Member('a.txt', b'a' * 100000), Member('../boese.txt', b'x')],
                                 script('Silent=1', 'Title=Stiller Lauf')))
    dest = integrity_cases.destination(c)
    r = c.run(sfx, ['wait-msgbox', 'wait-dialog Stiller Lauf', 'progress %d' % BAR, 'caption', 'click 1',
                    'wait-exit'], cwd=dest)
    expect(progress_samples(r) == [(BAR_TOP, 'Stiller Lauf')], 'the bar at its end, the title alone', r)
    expect([v.split('|', 1)[1] for v in r.values('seen')] == [text(126), 'Stiller Lauf'],
           'the box, then the dialog; never a caption with a percentage', r)


# ---- languages -----------------------------------------------------------------------

@case
def english_dialogs_with_language_en(c):
    """Every dialog a run meets, in English: the main dialog, the password
    prompt, the replace question and the rename dialog, the error box and
    the list's lines; Title.en wins over Title. Behind a prompt the bar and
    the caption stand where the run stands."""
    secret = integrity_cases.encrypted(Member('geheim.txt', b'vertraulich\r\n'), b'geheim')
    members = [secret, Member('alt.txt', b'neu'), Member('../boese.txt', b'x')]
    sfx = c.make_sfx(crafted_zip(members, script('Language=en', 'Title=Deutscher Titel',
                                                 'Title.en=English title')))
    dest = integrity_cases.destination(c)
    integrity_cases.put_old(dest, 'alt.txt')
    main = DIALOGS['en']['STARTDLG']
    password, replace, rename = (DIALOGS['en'][n].caption for n in ('GETPASSWORD1', 'REPLACEFILEDLG', 'RENAMEDLG'))
    r = c.run(sfx, ['wait-dialog English title', 'controls', 'list 103', 'click 1',
                    'wait-dialog ' + password, 'controls', 'type 101 geheim', 'click 1', 'wait-gone',
                    'wait-dialog ' + replace, 'controls',
                    'wait-dialog-ending English title', 'progress %d' % BAR, 'caption',
                    'wait-dialog ' + replace, 'click %d' % prompt_cases.RENAME,
                    'wait-dialog ' + rename, 'controls', 'click 2', 'wait-gone',
                    'wait-dialog ' + replace, 'click %d' % prompt_cases.NO, 'wait-gone',
                    'wait-msgbox', 'wait-dialog English title', 'list 103', 'text 1', 'click 1', 'wait-exit'],
              cwd=dest, timeout_ms=120000)
    reports = r.control_reports()
    expect(len(reports) == 4, 'four dialogs listed', r)
    for report, name in zip(reports, ['STARTDLG', 'GETPASSWORD1', 'REPLACEFILEDLG', 'RENAMEDLG']):
        expect_dialog(report, 'en', name, r)
    intro = [text(n, 'en') for n in range(150, 158)]
    lines = r.list_lines()
    expect(lines[:8] == intro and intro[0].startswith('   Press'), 'the English introduction', r)
    expect(lines[8:] == [text(101, 'en') % 'geheim.txt', text(101, 'en') % 'alt.txt',
                         text(101, 'en') % '../boese.txt', '! ' + text(131, 'en') % '../boese.txt'],
           'the run\'s lines in English', r)
    expect(r.values('msgbox') == ['Error|There were errors during the operation'], 'the English error box', r)
    expect(r.values('text') == ['1 Close'], 'the extract button now reads "Close"', r)
    expect(main.caption == 'Quarvo SFX Archive' and not r.seen(main.caption), 'the script\'s English title', r)
    expect(open(os.path.join(dest, 'geheim.txt'), 'rb').read() == b'vertraulich\r\n', 'the password opened it', r)
    # At the question the bar shows the encrypted member behind the run, and
    # the caption its percentage in the English form.
    (position, caption), = progress_samples(r)
    expect(0 < position < BAR_TOP and re.fullmatch(r'%d%% - English title' % (position // 10), caption),
           'at the replace question: the bar at %d, the caption "%s"' % (position, caption), r)


# Language=auto, and no Language line, under a German and an English Windows:
# (case, Language line or None, run under English, language shown).
AUTO = [
    ('language_auto_under_german', 'Language=auto', False, 'de'),
    ('language_auto_under_english', 'Language=auto', True, 'en'),
    ('german_by_default_under_english', None, True, 'de'),
]
TITLES = {'de': 'Deutscher Titel', 'en': 'English title'}
LINES = {'de': ['Erste Zeile', 'Zweite Zeile'], 'en': ['First line']}


def language_shown(c, language_line, english_windows, shown):
    lines = [language_line] if language_line else []
    # The suffixed lines stand before and after the bare ones.
    lines += ['Title.en=' + TITLES['en'], 'Title=' + TITLES['de'], 'Text=' + LINES['de'][0],
              'Text.en=' + LINES['en'][0], 'Text=' + LINES['de'][1]]
    sfx = c.make_sfx(crafted_zip([Member('a.txt', b'a')], script(*lines)))
    r = c.run(sfx, ['wait-dialog ' + TITLES[shown], 'controls', 'list 103', 'click 2', 'wait-exit'], cwd=c.work,
              env=ENGLISH_LOCALE if english_windows else None)
    expect(r.values('dialog') == [TITLES[shown]], 'the caption is the %s title' % shown, r)
    expect(r.list_lines() == LINES[shown], 'the %s Text lines' % shown, r)
    reports = r.control_reports()
    expect(len(reports) == 1, 'the main dialog listed', r)
    expect_dialog(reports[0], shown, 'STARTDLG', r)
    return reports[0]


for _name, _line, _english, _shown in AUTO:
    CASES[_name] = functools.partial(language_shown, language_line=_line, english_windows=_english, shown=_shown)


@case
def both_languages_lay_the_main_dialog_out_alike(c):
    """The same controls in the same places (pixels, under the same font),
    the progress bar under the list and the buttons under the bar."""
    german = language_shown(c, 'Language=de', True, 'de')
    english = language_shown(c, 'Language=en', False, 'en')
    expect([x[:3] for x in german] == [x[:3] for x in english], 'the same layout: %s and %s' % (german, english))
    place = {x[0]: x[2] for x in german}
    list_box, bar, extract = place[103], place[BAR], place[1]
    expect(bar[1] >= list_box[1] + list_box[3] and extract[1] >= bar[1] + bar[3] and bar[2] == list_box[2],
           'the bar lies under the list, as wide, and above the buttons: %s' % german)


@case
def rename_reads_umbenennen(c):
    """The replace question and the rename dialog as they are spelled, with a
    picture of the question beside the driver's report."""
    sfx, dest = prompt_cases.replace_setup(c, ['a.txt'])
    picture = c.path('ersetzen.bmp')
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 1', 'wait-dialog ' + prompt_cases.REPLACE_CAPTION,
                    'controls', 'text %d' % prompt_cases.RENAME, 'shot ' + win_path(picture),
                    'click %d' % prompt_cases.RENAME, 'wait-dialog ' + prompt_cases.RENAME_CAPTION, 'controls',
                    'click 2', 'wait-gone', 'wait-dialog ' + prompt_cases.REPLACE_CAPTION,
                    'click %d' % prompt_cases.NO, 'wait-exit'], cwd=dest, timeout_ms=90000)
    expect(r.values('text') == ['%d &Umbenennen' % prompt_cases.RENAME], 'the button reads "&Umbenennen"', r)
    reports = r.control_reports()
    expect(len(reports) == 2, 'both dialogs listed', r)
    expect_dialog(reports[0], 'de', 'REPLACEFILEDLG', r)
    expect_dialog(reports[1], 'de', 'RENAMEDLG', r)
    expect('umbenennen in' in [x[3] for x in reports[1]], 'the rename dialog\'s line reads "umbenennen in"', r)
    expect(os.path.getsize(picture) > 10000, 'the picture of the question is taken', r)
